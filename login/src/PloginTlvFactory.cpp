/*
 * Chooses the record class for a tag and fills in the records that describe the device. The
 * one-argument call first handles the tags it supplies from the platform or the wording, then
 * raw-byte tags, then tags with a class of their own, and falls back to a bare PloginTlv, so its
 * result is not null. The account overload fills tag 0x108 alone and may return null. The caller
 * owns the record it gets.
 */
#include "login/PloginTlvFactory.h"

#include "login/PloginTlvRecords.h"

namespace login {
namespace {

// Tags whose value is kept as raw bytes, in a record that starts without content. The list shares
// no tag with structuredRecord; if one stood in both, this list would win, because initTlvWithTag
// asks it first.
bool isOpaqueTag(std::uint16_t tag) {
    switch (tag) {
        case 0x101:
        case 0x102:
        case 0x103:
        case 0x104:
        case 0x106:
        // Left unfilled when asked for by tag alone; the account overload fills it with the user's
        // ksid.
        case 0x108:
        case 0x10a:
        case 0x10b:
        case 0x10c:
        case 0x10d:
        case 0x10e:
        case 0x10f:
        case 0x110:
        case 0x111:
        case 0x114:
        case 0x115:
        case 0x117:
        case 0x119:
        case 0x11c:
        case 0x120:
        case 0x121:
        case 0x133:
        case 0x134:
        case 0x135:
        case 0x136:
        case 0x143:
        case 0x144:
        case 0x161:
        case 0x164:
        case 0x169:
        case 0x16a:
        case 0x16d:
        case 0x171:
        case 0x172:
        case 0x174:
        case 0x175:
        case 0x176:
        case 0x17e:
        case 0x181:
        case 0x183:
        case 0x192:
        case 0x193:
        case 0x305:
        case 0x400:
        case 0x401:
        case 0x402:
        case 0x403:
            return true;
        default:
            return false;
    }
}

// Takes the bytes by value so that callers can move them in; it serves tags whose content is known
// when the record is made.
std::unique_ptr<PloginTlv_Buff> opaque(std::uint16_t tag, std::vector<std::uint8_t> bytes) {
    auto record = std::make_unique<PloginTlv_Buff>(tag);
    record->setAcSigBuff(std::move(bytes));
    return record;
}

// Null means that the tag has no class here, which initTlvWithTag turns into a bare record. A new
// record class needs its case here: without one the tag still decodes without error, but its value
// is dropped unread.
std::unique_ptr<PloginTlv> structuredRecord(std::uint16_t tag) {
    switch (tag) {
        case 0x2:
            return std::make_unique<PloginTlv_0x2>();
        case 0x8:
            return std::make_unique<PloginTlv_0x8>();
        case 0xa:
            return std::make_unique<PloginTlv_0xa>();
        case 0x17:
            return std::make_unique<PloginTlv_0x17>();
        case 0x18:
            return std::make_unique<PloginTlv_0x18>();
        case 0x100:
            return std::make_unique<PloginTlv_0x100>();
        case 0x105:
            return std::make_unique<PloginTlv_0x105>();
        case 0x107:
            return std::make_unique<PloginTlv_0x107>();
        case 0x113:
            return std::make_unique<PloginTlv_0x113>();
        case 0x116:
            return std::make_unique<PloginTlv_0x116>();
        case 0x118:
            return std::make_unique<PloginTlv_0x118>();
        case 0x11a:
            return std::make_unique<PloginTlv_0x11a>();
        case 0x11d:
            return std::make_unique<PloginTlv_0x11d>();
        case 0x11f:
            return std::make_unique<PloginTlv_0x11f>();
        case 0x122:
            return std::make_unique<PloginTlv_0x122>();
        case 0x123:
            return std::make_unique<PloginTlv_0x123>();
        case 0x125:
            return std::make_unique<PloginTlv_0x125>();
        case 0x126:
            return std::make_unique<PloginTlv_0x126>();
        case 0x127:
            return std::make_unique<PloginTlv_0x127>();
        case 0x129:
            return std::make_unique<PloginTlv_0x129>();
        case 0x130:
            return std::make_unique<PloginTlv_0x130>();
        case 0x132:
            return std::make_unique<PloginTlv_0x132>();
        case 0x140:
            return std::make_unique<PloginTlv_0x140>();
        case 0x141:
            return std::make_unique<PloginTlv_0x141>();
        case 0x142:
            return std::make_unique<PloginTlv_0x142>();
        case 0x146:
            return std::make_unique<PloginTlv_0x146>();
        case 0x147:
            return std::make_unique<PloginTlv_0x147>();
        case 0x148:
            return std::make_unique<PloginTlv_0x148>();
        case 0x149:
            return std::make_unique<PloginTlv_0x149>();
        case 0x150:
            return std::make_unique<PloginTlv_0x150>();
        case 0x166:
            return std::make_unique<PloginTlv_0x166>();
        case 0x167:
            return std::make_unique<PloginTlv_0x167>();
        case 0x168:
            return std::make_unique<PloginTlv_0x168>();
        case 0x16b:
            return std::make_unique<PloginTlv_0x16b>();
        case 0x16c:
            return std::make_unique<PloginTlv_0x16c>();
        case 0x173:
            return std::make_unique<PloginTlv_0x173>();
        case 0x177:
            return std::make_unique<PloginTlv_0x177>();
        case 0x178:
            return std::make_unique<PloginTlv_0x178>();
        case 0x179:
            return std::make_unique<PloginTlv_0x179>();
        case 0x17a:
            return std::make_unique<PloginTlv_0x17a>();
        case 0x17b:
            return std::make_unique<PloginTlv_0x17b>();
        case 0x17c:
            return std::make_unique<PloginTlv_0x17c>();
        case 0x17d:
            return std::make_unique<PloginTlv_0x17d>();
        case 0x180:
            return std::make_unique<PloginTlv_0x180>();
        case 0x182:
            return std::make_unique<PloginTlv_0x182>();
        case 0x184:
            return std::make_unique<PloginTlv_0x184>();
        case 0x185:
            return std::make_unique<PloginTlv_0x185>();
        case 0x186:
            return std::make_unique<PloginTlv_0x186>();
        case 0x112:
            return std::make_unique<PloginTlv_String>();
        default:
            return nullptr;
    }
}

}  // namespace

std::unique_ptr<PloginTlv> PloginTlvFactory::initTlvWithTag(std::uint16_t tag) const {
    std::unique_ptr<PloginTlv> record;
    switch (tag) {
        case 0x124: {
            auto r = std::make_unique<PloginTlv_0x124>();
            r->setSOs(m_platform.osName());
            r->setSOsVer(m_platform.iosVer());
            r->setWNetInfo(static_cast<std::uint16_t>(m_platform.netState()));
            // A missing carrier name becomes an empty string, so the record is built without one
            // too.
            r->setSNetDetail(m_platform.crtCarrierName().value_or(""));
            record = std::move(r);
            break;
        }
        case 0x128: {
            auto r = std::make_unique<PloginTlv_0x128>();
            r->setCNewInstall(m_platform.cIsNew());
            r->setCReadGuid(m_platform.cIsGetGuid());
            r->setCGuidChg(m_platform.cIsDiff());
            r->setCGUIDSrc(m_platform.cGUIDSrc());
            r->setCReadFailFlag(m_platform.cReadFailFlag());
            r->setCDevChgFlag(m_platform.cDevChgFlag());
            r->setDeviceType(m_platform.devType());
            r->setGuid(m_platform.guid());
            record = std::move(r);
            break;
        }
        case 0x191: {
            auto r = std::make_unique<PloginTlv_0x191>();
            r->setCCanWebVerify(m_platform.cCanWebVerify());
            record = std::move(r);
            break;
        }
        case 0x145:
            // The tags given to opaque() in this switch are absent from isOpaqueTag because their
            // content comes from the platform. An empty platform value still gives a record,
            // unlike an empty ksid in the account overload.
            record = opaque(tag, m_platform.guid());
            break;
        case 0x16e: {
            const std::string name = m_platform.devName();
            // Copies the characters of the name without a terminator.
            record = opaque(tag, std::vector<std::uint8_t>(name.begin(), name.end()));
            break;
        }
        case 0x187:
            record = opaque(tag, m_platform.sMacInfo());
            break;
        case 0x190:
            record = opaque(tag, m_platform.sVendorID());
            break;
        case 0x138:
            // The record gets the platform's address rather than values read now, so the platform
            // must live as long as the record may use it. The wording passed for 0x165 follows the
            // same rule.
            record = std::make_unique<PloginTlv_0x138>(&m_platform);
            break;
        case 0x165:
            record = std::make_unique<PloginTlv_0x165>(&m_wording);
            break;
        default:
            if (isOpaqueTag(tag)) {
                record = std::make_unique<PloginTlv_Buff>(tag);
            } else if (!(record = structuredRecord(tag))) {
                // An unknown tag still gets a record: its decode checks the length and steps over
                // the value, so the rest of a list stays readable, while its encode returns -1.
                record = std::make_unique<PloginTlv>(tag);
            }
            break;
    }
    // Sets the requested tag whichever branch made the record. PloginTlv_String, for one, is
    // constructed without a tag and is marked 0x112 here.
    record->setWTlvT(tag);
    return record;
}

// Tags other than 0x108 get a bare record even where the one-argument call has a class for them:
// 0x106 gives a PloginTlv_Buff there but a plain PloginTlv here, whose encode fails.
std::unique_ptr<PloginTlv> PloginTlvFactory::initTlvWithTag(std::uint16_t tag,
                                                            std::string_view account) const {
    if (tag != 0x108) {
        return std::make_unique<PloginTlv>(tag);
    }
    std::vector<std::uint8_t> ksid = m_platform.ksidForUser(account);
    // Without a ksid for the account there is no record to send, so the caller must test for null.
    if (ksid.empty()) {
        return nullptr;
    }
    return opaque(tag, std::move(ksid));
}

}  // namespace login
