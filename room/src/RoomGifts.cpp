// Gifts of the room session: the gift board from the gift list and the cached or fetched
// descriptions, paid and free presents, the anchor's popularity and charm.
#include <array>

#include "RoomRoutes.h"
#include "WireCursor.h"
#include "platform/Png.h"
#include "room/Room.h"

namespace room {

namespace {

constexpr std::uint16_t kPresentCommand = 535;
constexpr std::uint16_t kGiftCommand = 537;
constexpr std::uint16_t kFreeGiftCommand = 540;
constexpr std::uint16_t kGiftLumoCommand = 541;

// Icons are small pictures; a larger one is not taken.
constexpr platform::PngLimits kIconLimits{1024, 1024, std::size_t{4} << 20};

// Answers null both for a download without a body and for a picture that cannot be read within the
// limits, so a failed icon leaves its gift without a picture but still on the way to the board.
GiftImage iconFromBytes(const std::optional<Bytes>& body) {
    if (!body) {
        return nullptr;
    }
    auto image = platform::readPng(*body, kIconLimits);
    if (!image.ok()) {
        return nullptr;
    }
    return std::make_shared<const platform::Image>(std::move(image.value()));
}

// One reply's descriptions while their icons download: inserted together, in reply order, once
// the last download ended.
struct IconBatch {
    // Must keep its size and order while downloads run, because each callback writes to its gift
    // by index.
    std::vector<GiftInfo> gifts;
    std::size_t pending = 0;
};

}  // namespace

namespace routes {

// The rows of 537 share one handler, which switches on the sub-command again. The balance reply,
// 541/10, has no row because onReceviceData hands it to onLumo before it reads the tables.
std::span<const CommandRoute> giftCommands() {
    static constexpr std::array<CommandRoute, 8> kRoutes = {{
        {kGiftCommand, 1, &Room::onGiftResult},
        {kGiftCommand, 2, &Room::onGiftResult},
        {kGiftCommand, 3, &Room::onGiftResult},
        {kGiftCommand, 4, &Room::onGiftResult},
        {kGiftCommand, 7, &Room::onGiftResult},
        {kPresentCommand, 8, &Room::onPresentGiftResult},
        {kFreeGiftCommand, 4, &Room::onFreeGiftResult},
        {kFreeGiftCommand, 5, &Room::onFreeGiftResult},
    }};
    return kRoutes;
}

}  // namespace routes

// The cache and the icon source stay the caller's and must outlive their use here. Either may be
// null: without a cache the displayed gifts are all requested, and without an icon source
// descriptions go to the board with no download.
void Room::setGiftServices(GiftCacheUtil* cache, GiftIconSource* icons, core::UrlConfig urls) {
    m_giftCache = cache;
    m_giftIcons = icons;
    m_urlConfig = std::move(urls);
}

// The pointer leads into the board's own array, so it must not be kept across a new gift list or a
// finished icon batch, both of which change that array. Null means the gift is not on the board.
const GiftInfo* Room::getGiftInfoById(std::uint32_t giftId) const {
    for (const auto& gift : m_giftInfoArray) {
        if (gift.dwGiftId == giftId) {
            return &gift;
        }
    }
    return nullptr;
}

// --- Requests: each answers whether the channel took it; the reply comes later.

bool Room::queryRoomGiftsId(std::uint32_t roomId) {
    return send(giftwire::queryRoomGiftsId(roomId), kGiftCommand, 1);
}

bool Room::queryGiftsInfo(const std::vector<std::uint32_t>& giftIds) {
    return send(giftwire::queryGiftsInfo(giftIds), kGiftCommand, 2);
}

// Its reply has its own parser but ends in onQueryGiftsInfo, like that of queryGiftsInfo.
bool Room::queryGiftsInfoEx(const std::vector<std::uint32_t>& giftIds) {
    return send(giftwire::queryGiftsInfoEx(giftIds), kGiftCommand, 4);
}

bool Room::queryAnchorPopularity(std::uint32_t anchorUin, std::uint32_t roomId) {
    return send(giftwire::queryAnchorValue(anchorUin, roomId), kGiftCommand, 3);
}

// The payload is the same as for the popularity. Only sub-command 7 instead of 3 tells the two
// apart, in the request and again in the reply.
bool Room::queryAnchorCharm(std::uint32_t anchorUin, std::uint32_t roomId) {
    return send(giftwire::queryAnchorValue(anchorUin, roomId), kGiftCommand, 7);
}

bool Room::presentChargeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                             std::uint32_t giftId, std::uint32_t count) {
    return send(giftwire::presentChargeGift(anchorUin, mainRoomId, subRoomId, giftId, count), kPresentCommand,
                8);
}

bool Room::queryFreeGift(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    // The video room's set-up: the free gift's count-down waits for this answer.
    return sendAwaitingReply(giftwire::queryFreeGift(mainRoomId, subRoomId), kFreeGiftCommand, 5);
}

bool Room::presentFreeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                           std::uint32_t count) {
    return send(giftwire::presentFreeGift(anchorUin, mainRoomId, subRoomId, count), kFreeGiftCommand, 4);
}

bool Room::queryLumoBalance(std::uint32_t uin) {
    return send(giftwire::queryLumoBalance(uin), kGiftLumoCommand, 10);
}

// --- Board

void Room::onQueryRoomGiftsId(std::int32_t result, const RoomGiftList& list) {
    // The old board goes even when the result is an error, and in that case the delegate gets no
    // update.
    m_giftInfoArray.clear();
    if (result != 0) {
        return;
    }
    std::vector<std::uint32_t> fetch;
    for (const GiftId& id : list.giftList) {
        if (id.dwDisplay == 0) {
            continue;
        }
        auto cached =
            m_giftCache != nullptr ? m_giftCache->getGiftInfo(id.dwGiftId, id.dwTimestamp) : std::nullopt;
        // A cached description without its icon counts as not cached, so that the reply to the
        // fetch gets the icon downloaded.
        if (cached && cached->bigImage) {
            addGiftInfo2Array(m_giftInfoArray, std::move(*cached));
        } else {
            fetch.push_back(id.dwGiftId);
        }
    }
    if (!fetch.empty()) {
        (void)queryGiftsInfoEx(fetch);
    }
    // The cached gifts are shown at once and the fetched ones follow in a second update. With five
    // listed gifts, one hidden and three fully cached, this call comes after three were added, and
    // one id is on its way.
    if (m_delegate != nullptr) {
        m_delegate->onUpdateGiftList(0, m_giftInfoArray);
    }
}

void Room::onQueryGiftsInfo(std::int32_t result, std::vector<GiftInfo> gifts) {
    if (result != 0) {
        return;
    }
    // The descriptions go to the cache before the list is moved into the batch below, which leaves
    // gifts without usable content. For the same reason the pending count is taken from the batch.
    for (const auto& gift : gifts) {
        if (m_giftCache != nullptr) {
            m_giftCache->addGiftInfo(gift);
        }
    }
    auto batch = std::make_shared<IconBatch>();
    batch->gifts = std::move(gifts);
    batch->pending = batch->gifts.size();
    // A download may end after the room is gone. The callbacks hold only this weak handle, and
    // finish gives up when it can no longer be locked.
    std::weak_ptr<Room*> self = m_self;
    // Runs on the main loop once every icon of the reply ended.
    auto finish = [self, batch] {
        const auto room = self.lock();
        if (!room) {
            return;
        }
        Room& owner = **room;
        // Walks the batch by position, so downloads that end in the order 2, 0, 1 still insert
        // gifts 0, 1, 2. The image must be saved before the gift is moved into the board, and it
        // is null where the download or the decoding failed.
        for (auto& gift : batch->gifts) {
            if (owner.m_giftCache != nullptr) {
                owner.m_giftCache->saveGiftImage(gift.bigImage, gift.dwGiftId, gift.dwTimestamp);
            }
            addGiftInfo2Array(owner.m_giftInfoArray, std::move(gift));
        }
        if (owner.m_delegate != nullptr) {
            owner.m_delegate->onUpdateGiftList(0, owner.m_giftInfoArray);
        }
    };
    // With no download started, no callback would ever call finish, so it runs here. An empty
    // reply therefore still sends the delegate an update.
    if (batch->pending == 0 || m_giftIcons == nullptr) {
        finish();
        return;
    }
    for (std::size_t i = 0; i < batch->gifts.size(); ++i) {
        const std::string url = m_urlConfig.getGiftURL(batch->gifts[i].bigIcon);
        // The pending count already covers the whole batch before the first fetch, so a source
        // that answers inside fetch cannot finish the batch early. Three gifts count 3, 2, 1, 0,
        // and the callback that reaches 0 runs finish. Copies of batch in the callbacks keep it
        // alive until then.
        m_giftIcons->fetch(url, [batch, i, finish](std::optional<Bytes> body) {
            batch->gifts[i].bigImage = iconFromBytes(body);
            if (--batch->pending == 0) {
                finish();
            }
        });
    }
}

// --- Replies

bool Room::onGiftResult(const core::Message& message) {
    switch (message.subcmd) {
        case 1: {
            const auto reply = giftwire::parseGiftsId(message.payload);
            onQueryRoomGiftsId(reply.result, reply.list);
            break;
        }
        case 2: {
            auto reply = giftwire::parseGiftsInfo(message.payload);
            onQueryGiftsInfo(reply.result, std::move(reply.gifts));
            break;
        }
        case 4: {
            auto reply = giftwire::parseGiftsInfoEx(message.payload);
            onQueryGiftsInfo(reply.result, std::move(reply.gifts));
            break;
        }
        case 3:
        case 7: {
            const auto reply = giftwire::parseAnchorValue(message.payload);
            if (m_delegate != nullptr) {
                if (message.subcmd == 3) {
                    m_delegate->onQueryAnchorPopularity(reply.result, reply.anchorUin, reply.value);
                } else {
                    m_delegate->onQueryAnchorCharm(reply.result, reply.anchorUin, reply.value);
                }
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// The result code goes to the delegate as it came, so telling a failed present from a successful
// one is the delegate's task.
bool Room::onPresentGiftResult(const core::Message& message) {
    const auto reply = giftwire::parseChargeGift(message.payload);
    if (m_giftDelegate != nullptr) {
        m_giftDelegate->onPresentDelegate(reply.result, reply.balance);
    }
    return true;
}

bool Room::onFreeGiftResult(const core::Message& message) {
    if (message.subcmd == 4) {
        detail::Reader in(message.payload);
        const std::uint32_t value = in.u32();
        if (in.ok() && m_freeGiftDelegate != nullptr) {
            // The value is reinterpreted as signed, so 0xFFFFFFFF arrives as -1.
            m_freeGiftDelegate->onPresentFreeGift(static_cast<std::int32_t>(value), 0);
        }
        return true;
    }
    const auto reply = giftwire::parseFreeGiftState(message.payload);
    // An answer for a sub-room the user has since left is dropped, so it cannot start a count-down
    // in the new one.
    if (reply.result == 0 && isCurrentSubRoom(reply.subRoomId) && m_freeGiftDelegate != nullptr) {
        m_freeGiftDelegate->onQueryFreeGift(reply.seconds);
    }
    return true;
}

bool Room::onBroadcastGift(const core::Message& message) {
    const auto broadcast = giftwire::parseGiftBroadcast(message.payload);
    if (!broadcast || m_delegate == nullptr) {
        return true;
    }
    // Kind 1 carries two values that matter here, and other kinds pass on three.
    if (broadcast->kind == 1) {
        m_delegate->onBroadcastFreeGift(broadcast->a, broadcast->b);
    } else {
        m_delegate->onBroadcastGift(broadcast->a, broadcast->b, broadcast->c);
    }
    return true;
}

}  // namespace room
