/*
 * Translates between the names, indexes and picture names of the chat faces through one constant
 * table. A face has a classic and an extended index, while its row position gives the number of
 * its picture. Lookups by index or name first find the position with a linear scan, then read the
 * wanted column or build the picture name from it. Some extended indexes have a picture of their
 * own, which is then used in place of the position. Nothing here is modified after start, so the
 * lookups need no order of calls.
 */
#include "room/SystemFaces.h"

#include <algorithm>
#include <array>

namespace room {

namespace {

// The classic and extended numbers may be equal, as for a face with 36 and 36, and neither has to
// match the row position. Position 0 has classic index 14, while position 14 has classic index 0,
// so the two must not be mixed up. Moving a row changes the picture its face gets.
struct FaceRow {
    std::string_view name;
    std::int32_t classic;
    std::int32_t extended;
};

// By position; the chat screens draw the face at a position with the picture of that position.
constexpr std::array<FaceRow, SystemFaces::kFaceCount> kSystemFaceRows = {{
    {"微笑", 14, 149},    {"撇嘴", 1, 150},     {"色", 2, 151},       {"发呆", 3, 152},
    {"得意", 4, 153},     {"流泪", 5, 154},     {"害羞", 6, 155},     {"闭嘴", 7, 182},
    {"睡", 8, 157},       {"大哭", 9, 158},     {"尴尬", 10, 159},    {"发怒", 11, 160},
    {"调皮", 12, 161},    {"呲牙", 13, 162},    {"惊讶", 0, 163},     {"难过", 15, 164},
    {"酷", 16, 165},      {"冷汗", 96, 180},    {"抓狂", 18, 184},    {"吐", 19, 168},
    {"偷笑", 20, 169},    {"可爱", 21, 170},    {"白眼", 22, 171},    {"傲慢", 23, 172},
    {"饥饿", 24, 173},    {"困", 25, 174},      {"惊恐", 26, 175},    {"流汗", 27, 176},
    {"憨笑", 28, 177},    {"大兵", 29, 178},    {"奋斗", 30, 179},    {"咒骂", 31, 185},
    {"疑问", 32, 181},    {"嘘...", 33, 156},   {"晕", 34, 183},      {"折磨", 35, 166},
    {"衰", 36, 36},       {"骷髅", 37, 186},    {"敲打", 38, 38},     {"再见", 39, 188},
    {"擦汗", 97, 189},    {"抠鼻", 98, 190},    {"鼓掌", 99, 191},    {"糗大了", 100, 192},
    {"坏笑", 101, 193},   {"左哼哼", 102, 194}, {"右哼哼", 103, 195}, {"哈欠", 104, 104},
    {"鄙视", 105, 197},   {"委屈", 106, 198},   {"快哭了", 107, 199}, {"阴险", 108, 200},
    {"亲亲", 109, 201},   {"吓", 110, 110},     {"可怜", 111, 111},   {"菜刀", 112, 222},
    {"西瓜", 89, 89},     {"啤酒", 113, 206},   {"篮球", 114, 114},   {"乒乓", 115, 115},
    {"咖啡", 60, 205},    {"饭", 61, 61},       {"猪头", 46, 202},    {"玫瑰", 63, 63},
    {"凋谢", 64, 64},     {"示爱", 116, 215},   {"爱心", 66, 216},    {"心碎", 67, 217},
    {"蛋糕", 53, 218},    {"闪电", 54, 219},    {"炸弹", 55, 220},    {"刀", 56, 221},
    {"足球", 57, 57},     {"瓢虫", 117, 117},   {"便便", 59, 208},    {"月亮", 75, 203},
    {"太阳", 74, 204},    {"礼物", 69, 69},     {"拥抱", 49, 207},    {"强", 76, 76},
    {"弱", 77, 77},       {"握手", 78, 78},     {"胜利", 79, 79},     {"抱拳", 118, 214},
    {"勾引", 119, 119},   {"拳头", 120, 120},   {"差劲", 121, 121},   {"爱你", 122, 167},
    {"NO", 123, 123},     {"OK", 124, 124},     {"爱情", 42, 209},    {"飞吻", 85, 210},
    {"跳跳", 43, 43},     {"发抖", 41, 41},     {"怄火", 86, 212},    {"转圈", 125, 125},
    {"磕头", 126, 126},   {"回头", 127, 127},   {"跳绳", 128, 128},   {"挥手", 129, 129},
    {"激动", 130, 211},   {"街舞", 131, 131},   {"献吻", 132, 132},   {"左太极", 133, 133},
    {"右太极", 134, 134}, {"非典", 17, 17},     {"闪人", 40, 40},     {"找", 44, 44},
    {"美眉", 45, 45},     {"猫咪", 58, 58},     {"小狗", 47, 47},     {"钱", 48, 48},
    {"灯泡", 50, 50},     {"酒杯", 51, 51},     {"音乐", 52, 52},     {"药丸", 68, 68},
    {"吻", 70, 70},       {"会议", 71, 71},     {"电话", 72, 72},     {"时间", 73, 73},
    {"邮件", 80, 80},     {"电视", 81, 81},     {"多多", 82, 82},     {"美女", 83, 83},
    {"岑舟", 84, 84},     {"毛毛", 87, 87},     {"N仔", 88, 88},      {"白酒", 90, 90},
    {"汽水", 91, 91},     {"下雨", 92, 92},     {"多云", 93, 93},     {"雪人", 94, 94},
    {"星星", 95, 95},     {"女", 62, 62},       {"男", 65, 65},       {"哀伤", 187, 187},
    {"发火", 196, 196},   {"拜托", 213, 213},   {"金钱", 223, 223},
}};

// The number is a row position, or an extended index that has its own picture; callers decide
// which.
std::string pictureName(std::int32_t number) {
    return "smiley_" + std::to_string(number);
}

bool hasOwnPicture(std::int32_t index) {
    const auto& own = SystemFaces::kOwnPictureIndexes;
    return std::find(own.begin(), own.end(), index) != own.end();
}

// The first position whose classic (or extended) index is the index, or -1.
int positionOf(std::int32_t index, bool extended) {
    // The caller picks the column, because a number may exist in just one of them: 14 is position
    // 0 in the classic column and is not found in the extended one.
    for (int position = 0; position < SystemFaces::kFaceCount; ++position) {
        const auto& row = kSystemFaceRows[static_cast<std::size_t>(position)];
        if ((extended ? row.extended : row.classic) == index) {
            return position;
        }
    }
    return -1;
}

// The first position among the searched ones whose name is the name, or -1.
int positionOfName(std::string_view name, bool extend) {
    // Names are compared byte for byte, so "ok" does not find "OK".
    if (name.empty()) {
        return -1;
    }
    // Without extend the scan stops after the first kClassicFaceCount rows, so a face in a later
    // row is unknown to classic callers. New classic faces therefore cannot simply be added at the
    // end.
    const int searched = extend ? SystemFaces::kFaceCount : SystemFaces::kClassicFaceCount;
    for (int position = 0; position < searched; ++position) {
        if (kSystemFaceRows[static_cast<std::size_t>(position)].name == name) {
            return position;
        }
    }
    return -1;
}

}  // namespace

std::optional<std::string> SystemFaces::imageNameWithIndex(std::int32_t index) {
    if (index < 0) {
        return std::nullopt;
    }
    // An own picture is checked before the table, since the table would turn the index into a
    // position and give another picture.
    if (index >= kClassicFaceCount && hasOwnPicture(index)) {
        return pictureName(index);
    }
    // The index itself chooses the column: from kClassicFaceCount on it is looked up as extended,
    // below that as classic.
    const int position = positionOf(index, index >= kClassicFaceCount);
    if (position < 0) {
        return std::nullopt;
    }
    return pictureName(position);
}

std::int32_t SystemFaces::indexWithPosition(std::uint32_t position, bool extend) {
    // The position is unsigned, so a negative number converted by a caller arrives as a huge one,
    // -1 as 4294967295, and is refused here too.
    if (position >= static_cast<std::uint32_t>(kFaceCount)) {
        return -1;
    }
    const auto& row = kSystemFaceRows[position];
    return extend ? row.extended : row.classic;
}

std::optional<std::string> SystemFaces::faceWithName(std::string_view name, bool extend,
                                                     std::int32_t* index) {
    // The output is set to -1 before the search, so a caller who ignores the missing result still
    // does not read a stale index.
    if (index != nullptr) {
        *index = -1;
    }
    const int position = positionOfName(name, extend);
    if (position < 0) {
        return std::nullopt;
    }
    const auto& row = kSystemFaceRows[static_cast<std::size_t>(position)];
    const std::int32_t found = extend ? row.extended : row.classic;
    if (index != nullptr) {
        *index = found;
    }
    // The own-picture rule applies to extended lookups alone; a classic lookup names the picture
    // by position.
    return pictureName(extend && hasOwnPicture(found) ? found : position);
}

// Uses the same column rule as imageNameWithIndex() but has no own-picture shortcut: an index
// without a row has no name, even if it has a picture.
std::optional<std::string> SystemFaces::faceNameWithIndex(std::int32_t index) {
    if (index < 0) {
        return std::nullopt;
    }
    const int position = positionOf(index, index >= kClassicFaceCount);
    if (position < 0) {
        return std::nullopt;
    }
    return std::string(kSystemFaceRows[static_cast<std::size_t>(position)].name);
}

// An unknown name gives -1, which appendTextWithFaces() takes as the sign to leave the marked text
// as it is. Index 0 is a real face, so callers must compare with -1 and not with zero.
std::int32_t SystemFaces::indexWithFaceName(std::string_view name, bool extend) {
    const int position = positionOfName(name, extend);
    if (position < 0) {
        return -1;
    }
    const auto& row = kSystemFaceRows[static_cast<std::size_t>(position)];
    return extend ? row.extended : row.classic;
}

}  // namespace room
