/*
 * Builds fixed-size command records in buffers and reads them back. Each MakeCmd form fills a
 * local record through StartRecord, adds its own kind of parameter and copies the whole into the
 * buffer with StoreRecord. GetCmd recognises a record by the length StoreRecord set, and
 * CmdTargetMatches decides whether a node is addressed by the target name.
 */
#include "NodeCmd.h"

#include <algorithm>

#include "DatBuf.h"

namespace {

// Folds only A to Z, whatever the locale: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Other bytes,
// including those above 127, stay as they are.
std::uint8_t FoldCase(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<std::uint8_t>(u - 'A' + 'a') : u;
}

// strncmp-style: the end of a text compares as a zero character.
bool SamePrefix(std::string_view a, std::string_view b, std::size_t n, bool ignoreCase) {
    for (std::size_t i = 0; i < n; ++i) {
        char ca = i < a.size() ? a[i] : '\0';
        char cb = i < b.size() ? b[i] : '\0';
        if (ignoreCase) {
            ca = static_cast<char>(FoldCase(ca));
            cb = static_cast<char>(FoldCase(cb));
        }
        if (ca != cb) {
            return false;
        }
        // Both texts ended together, so they are equal even if n is not reached. "mic" against
        // "mic1" fails one step earlier, where the zero character meets '1'.
        if (ca == '\0') {
            return true;
        }
    }
    return true;
}

// Cuts a long name to kNameSize - 1 characters. It writes no terminator and relies on the record
// having been zeroed first.
void CopyName(char (&target)[CommandRecord::kNameSize], const char* name) {
    const std::size_t length = ::strnlen(name, CommandRecord::kNameSize - 1);
    std::memcpy(target, name, length);
}

// The record's number fields are byte arrays; copying avoids any alignment need and keeps the
// machine's byte order.
void WriteI32(std::uint8_t* bytes, std::int32_t value) {
    std::memcpy(bytes, &value, sizeof value);
}

// Steps shared by every form: checks, zeroed record with names, indexes and id. Returns false when
// the record must not be written.
bool StartRecord(CommandRecord& record, CDatBuf* buffer, std::int32_t id, const char* senderName,
                 std::int32_t senderIndex, const char* targetName, std::int32_t targetIndex) {
    ENGINE_ASSERT(buffer != nullptr);
    if (senderName == nullptr || targetName == nullptr) {
        return false;
    }
    // Clears unused name and parameter bytes too, so no leftover stack content travels with the
    // record.
    std::memset(&record, 0, sizeof record);
    CopyName(record.senderName, senderName);
    CopyName(record.targetName, targetName);
    WriteI32(record.senderIndex, senderIndex);
    WriteI32(record.targetIndex, targetIndex);
    WriteI32(record.cmdId, id);
    return true;
}

int StoreRecord(CDatBuf* buffer, const CommandRecord& record) {
    ENGINE_ASSERT(buffer->GetMaxLen() >= kCommandRecordSize);
    // Writes through Room because a fresh buffer's view may still have length 0. Setting the exact
    // record length afterwards is what lets GetCmd accept the buffer.
    std::memcpy(buffer->Room().data(), &record, sizeof record);
    buffer->SetLen(kCommandRecordSize);
    return 0;
}

}  // namespace

// A plain int argument selects the 32-bit form below, so a one-byte parameter must be passed as
// std::uint8_t. The remaining parameter bytes stay 0.
int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
            const char* targetName, std::int32_t targetIndex, std::uint8_t param) {
    CommandRecord record;
    if (!StartRecord(record, buffer, id, senderName, senderIndex, targetName, targetIndex)) {
        return -1;
    }
    record.param[0] = param;
    return StoreRecord(buffer, record);
}

int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
            const char* targetName, std::int32_t targetIndex, std::int32_t param) {
    CommandRecord record;
    if (!StartRecord(record, buffer, id, senderName, senderIndex, targetName, targetIndex)) {
        return -1;
    }
    WriteI32(record.param, param);
    return StoreRecord(buffer, record);
}

int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
            const char* targetName, std::int32_t targetIndex, void* param) {
    CommandRecord record;
    if (!StartRecord(record, buffer, id, senderName, senderIndex, targetName, targetIndex)) {
        return -1;
    }
    // Only the address is stored and no reference is taken here, so the object must stay alive
    // until the record has been handled.
    std::memcpy(record.param, &param, sizeof param);
    return StoreRecord(buffer, record);
}

int MakeCmd(CDatBuf* buffer, std::int32_t id, const char* senderName, std::int32_t senderIndex,
            const char* targetName, std::int32_t targetIndex, const void* data, std::int32_t length) {
    ENGINE_ASSERT(buffer != nullptr);
    if (senderName == nullptr || targetName == nullptr || data == nullptr) {
        return -1;
    }
    ENGINE_ASSERT(length <= buffer->GetMaxLen() && length <= CMD_BUF_LEN);
    // Zero and negative lengths get past the upper limits above and are refused here, before the
    // conversion to an unsigned size.
    if (length < 1) {
        return -1;
    }
    CommandRecord record;
    // The result can be ignored: the names, its only reason to fail, were checked above.
    StartRecord(record, buffer, id, senderName, senderIndex, targetName, targetIndex);
    const auto blockLength = static_cast<std::uint16_t>(length);
    // The data follows a two-byte length. For length 5, the first two bytes hold 5 and the data
    // fills bytes 2 to 6 of param.
    std::memcpy(record.param, &blockLength, sizeof blockLength);
    std::memcpy(record.param + sizeof blockLength, data, static_cast<std::size_t>(length));
    return StoreRecord(buffer, record);
}

// The length alone marks a record, so other data of exactly this length must not be sent as a
// command. The result points into the buffer's block and is valid only while that block is held
// and not rewritten.
const CommandRecord* GetCmd(const CDatBuf* buffer) {
    if (buffer == nullptr || buffer->GetLen() != kCommandRecordSize) {
        return nullptr;
    }
    const std::span<std::uint8_t> view = buffer->View();
    return reinterpret_cast<const CommandRecord*>(view.data());
}

bool CmdTargetMatches(CmdNameRule rule, std::string_view nodeName, std::string_view target) {
    switch (rule) {
        case CmdNameRule::kCaptureDevice:
            // Only the first 6 characters count, so names that differ later still match; a shorter
            // name must agree up to and including its end.
            return SamePrefix(nodeName, target, 6, true);
        case CmdNameRule::kRenderDevice:
            return SamePrefix(nodeName, target, 9, false);
        case CmdNameRule::kWholeNoCase:
            break;
    }
    // Equal sizes are required first, so a target that is only the beginning of a node's name does
    // not match.
    return nodeName.size() == target.size() &&
           SamePrefix(nodeName, target, std::max(nodeName.size(), std::size_t{1}), true);
}
