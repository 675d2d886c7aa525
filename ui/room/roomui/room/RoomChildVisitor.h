#pragma once
// The room screen's children by their own type: each child hands itself, typed, to the visitor, so
// a view maker finds the child it draws without casting what the room screen placed.

#include <memory>

namespace roomui {

class FreeModeController;
class MicModeController;
class FreeActionController;
class MicOrderActionController;
class VideoModeController;
class VideoActionController;
class TextScreenChild;
class ChatInputChild;

class RoomChildVisitor {
public:
    virtual ~RoomChildVisitor() = default;
    virtual void visit(const std::shared_ptr<FreeModeController>& /*panel*/) {}
    virtual void visit(const std::shared_ptr<MicModeController>& /*panel*/) {}
    virtual void visit(const std::shared_ptr<FreeActionController>& /*bar*/) {}
    virtual void visit(const std::shared_ptr<MicOrderActionController>& /*bar*/) {}
    virtual void visit(const std::shared_ptr<VideoModeController>& /*panel*/) {}
    virtual void visit(const std::shared_ptr<VideoActionController>& /*bar*/) {}
    virtual void visit(const std::shared_ptr<TextScreenChild>& /*list*/) {}
    virtual void visit(const std::shared_ptr<ChatInputChild>& /*input*/) {}
};

}  // namespace roomui
