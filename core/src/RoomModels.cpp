/*
 * Stores a room's brief and measures it at once, so the text and its line count agree.
 */
#include "core/RoomModels.h"

#include "core/TextUtil.h"

namespace core {

void RecommendRoomInfo::setBrief(std::optional<std::string> brief, const platform::TextMeasurer& measurer) {
    m_brief = std::move(brief);
    m_lines =
        TextUtil::linesForString(m_brief.value_or(std::string()), kBriefFontSize, kBriefWidth, measurer);
}

}  // namespace core
