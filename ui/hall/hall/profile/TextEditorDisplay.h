#pragma once

#include <string>

namespace hall {

// The editor's input and, for the signature, its counter.
class TextEditorDisplay {
public:
    virtual ~TextEditorDisplay() = default;
    virtual void showText(const std::string& text) = 0;
    virtual void showCounter(const std::string& text) = 0;
    // The bar's cancel and confirm images; the input takes the focus.
    virtual void setBarImages(const std::string& cancel, const std::string& confirm) = 0;
};

}  // namespace hall
