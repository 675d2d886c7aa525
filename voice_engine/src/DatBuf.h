// Data blocks, buffer descriptors and their pools: the carriers of all audio, packets and command
// records in the engine.
//
// A CDatBuf is a view (offset, length) on a reference-counted CDatBlk plus the properties of its
// content. Its fields are written by the thread that holds the only reference at the time (the
// producer) and read by later holders; any thread may drop a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ParStrmType.h"
#include "RefBlk.h"

// Flag bits of a buffer; each node says which it sets or tests.
inline constexpr std::uint32_t DBF_EOS = 0x0002;  // end of stream: ends a talk spurt
inline constexpr std::uint32_t DBF_TSO = 0x0004;  // a normal frame with data
inline constexpr std::uint32_t DBF_RECV =
    0x0008;  // a received packet; on an encoded frame: has a capture time
inline constexpr std::uint32_t DBF_LOST = 0x0020;       // conceal one lost frame
inline constexpr std::uint32_t DBF_SRC_UID = 0x0100;    // the sender uid words are valid
inline constexpr std::uint32_t DBF_SRC_UID2 = 0x0200;   // set with DBF_SRC_UID by the receive entry
inline constexpr std::uint32_t DBF_RESEND = 0x0400;     // a resent packet
inline constexpr std::uint32_t DBF_MUTED = 0x0800;      // a muted stream
inline constexpr std::uint32_t DBF_NOTNEED = 0x1000;    // empty: the decoder only drains
inline constexpr std::uint32_t DBF_FIRST = 0x2000;      // first frame after a reset
inline constexpr std::uint32_t DBF_SILENCE = 0x4000;    // the renderer's own silence
inline constexpr std::uint32_t DBF_NODATA = 0x8000;     // nothing to play, or no input buffer
inline constexpr std::uint32_t DBF_PREFETCH = 0x10000;  // the jitter node is still prefetching

// A block of bytes made with the object.
class CDatBlk final : public CRefBlk {
public:
    // An orphan block of size bytes (zeroed) into out, which must be empty; 0, or -1 when memory is
    // short.
    static int Create(CRefPtr<CDatBlk>& out, std::int32_t size);
    // A block for a pool (count 0), or nullptr when memory is short.
    static CDatBlk* New(std::int32_t size);

    std::int32_t GetLen() const { return m_size; }
    // -1 for a null out, else 0.
    int GetData(std::uint8_t** data, std::int32_t* size) const;
    std::uint8_t* Data() const { return m_data.get(); }

private:
    explicit CDatBlk(std::int32_t size, std::unique_ptr<std::uint8_t[]> data)
        : m_size(size), m_data(std::move(data)) {}

    std::int32_t m_size;
    std::unique_ptr<std::uint8_t[]> m_data;
};

class CDatBuf final : public CRefBlk {
public:
    // Bytes that travel with a received packet.
    static constexpr int kExtraMax = 7;
    static constexpr std::uint8_t kDefaultType = 2;

    // An orphan descriptor with the defaults into out, which must be empty; 0, or -1 when memory
    // is short.
    static int Create(CRefPtr<CDatBuf>& out);
    // A descriptor for a pool (count 0), or nullptr when memory is short.
    static CDatBuf* New();

    // Views length bytes from offset of block (which may be null only with an empty view).
    // offset + length must lie within the block. 0.
    int SetBlk(CDatBlk* block, std::int32_t offset, std::int32_t length);
    // -1 for a null out, else 0. The block out must be an empty holder.
    int GetBlk(CRefPtr<CDatBlk>* block, std::int32_t* offset, std::int32_t* length) const;
    // Start of the view and its length; -1 with null data and 0 without a block. Outs must be given.
    int GetBuf(std::uint8_t** data, std::int32_t* length) const;
    // The view as bytes (empty without a block).
    std::span<std::uint8_t> View() const;
    // The room a producer may fill: from the view's start to the block's end (GetMaxLen bytes);
    // empty without a block.
    std::span<std::uint8_t> Room() const;
    // -1 without a block; offset + length must lie within the block. 0.
    int SetLen(std::int32_t length);
    std::int32_t GetLen() const { return m_length; }
    // Block size - offset; 0 without a block.
    std::int32_t GetMaxLen() const;

    // CopyPropertiesTo, then other views the same bytes of the same block.
    void CopyTo(CDatBuf* other) const;
    // Copies every property but the third source word and the extra bytes (the extra count is
    // copied).
    void CopyPropertiesTo(CDatBuf* other) const;

    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t GetSeq() const { return m_sequence; }
    void SetSeq(std::uint32_t seq) { m_sequence = seq; }
    std::uint32_t GetTime() const { return m_time; }
    void SetTime(std::uint32_t time) { m_time = time; }
    std::uint32_t GetUid() const { return m_uid; }
    void SetUid(std::uint32_t uid) { m_uid = uid; }
    std::uint8_t GetType() const { return m_type; }
    void SetType(std::uint8_t type) { m_type = type; }
    std::int32_t GetIndex() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }
    void GetFormat(std::int32_t* sampleRate, std::int32_t* channels) const;
    void SetFormat(std::int32_t sampleRate, std::int32_t channels);
    // Receive path: sender uid low, uid high, packet sequence. Capture path: capture delay (ms) and
    // echo delay. A null out is skipped.
    void GetSource(std::uint32_t* first, std::uint32_t* second, std::uint16_t* third = nullptr) const;
    void SetSource(std::uint32_t first, std::uint32_t second);
    void SetSource(std::uint32_t first, std::uint32_t second, std::uint16_t third);
    // The stream type shared into out, which must be an empty holder.
    void GetStrmType(CRefPtr<CParStrmType>& out) const;
    CParStrmType* StrmType() const { return m_strmType.Get(); }
    void SetStrmType(CParStrmType* type);
    // Copies 1 to kExtraMax bytes and their count; any other count leaves none (count 0).
    void SetExtra(const std::uint8_t* bytes, std::int32_t count);
    std::span<const std::uint8_t> GetExtra() const;

protected:
    // Back to the defaults before the pool takes it, keeping rate, channels and the extra bytes:
    // they are overwritten by every producer that uses them.
    void OnRelease() override;

private:
    CDatBuf() = default;

    std::uint8_t m_extra[8] = {};
    std::int32_t m_extraCount = 0;
    std::int32_t m_offset = 0;
    std::int32_t m_length = 0;
    CRefPtr<CDatBlk> m_block;
    std::uint32_t m_sequence = 0;
    std::uint32_t m_time = 0;  // ms
    std::uint32_t m_uid = 0;
    std::uint8_t m_type = kDefaultType;
    std::uint32_t m_flags = 0;
    CRefPtr<CParStrmType> m_strmType;
    std::uint32_t m_source1 = 0;
    std::uint32_t m_source2 = 0;
    std::uint16_t m_source3 = 0;
    std::int32_t m_sampleRate = 0;
    std::int32_t m_channels = 0;
    std::int32_t m_index = 0;
};

// A pool of data blocks of one size.
class CDatBlkAlloc final : public CRefBlkAlloc {
public:
    // blockSize must be positive. 0, or -1 when the pool or its first blocks could not be made.
    int Init(std::int32_t blockSize, int count, bool blocking);
    // -1 without a pool; else 0 with a block in out (which must be empty), or 1.
    [[nodiscard]] int GetBlk(CRefPtr<CDatBlk>& out);
    std::int32_t BlockSize() const { return m_blockSize; }

    CRefBlk* CreateBlk() override;

private:
    std::int32_t m_blockSize = 0;
};

// A pool of buffer descriptors.
class CDatBufAlloc final : public CRefBlkAlloc {
public:
    int Init(int count, bool blocking);
    // -1 without a pool; else 0 with a descriptor in out (which must be empty), or 1.
    [[nodiscard]] int GetBlk(CRefPtr<CDatBuf>& out);

    CRefBlk* CreateBlk() override;
};
