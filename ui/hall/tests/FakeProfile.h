/*
 * Gives the profile screens an account, switches, a picker and a transport that finish nothing by
 * themselves. Changes and uploads are stored, callbacks are held, and the test completes them by
 * calling answer, pending or reply with the outcome it wants. The two media managers write into
 * the calls vector of the switches that own them, so shutting one down and dropping it appear in
 * one sequence.
 */
#pragma once
// Fakes of what the profile editors, the settings screen and the head upload use.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hall/profile/HeadUploadController.h"
#include "hall/profile/NetworkSwitches.h"
#include "hall/profile/ProfileAccount.h"
#include "hall/profile/TextEditorDisplay.h"

namespace uitest {

class FakeProfileAccount final : public hall::ProfileAccount {
public:
    core::UserInfo& ownUser() override { return own; }
    // Keeps the bare address, so a listener must be removed before it is destroyed. One added
    // twice is answered twice, and a single removal takes out both entries.
    void addDelegate(core::AccountDelegate& listener) override { listeners.push_back(&listener); }
    void removeDelegate(core::AccountDelegate& listener) override { std::erase(listeners, &listener); }
    void modifyAccount(const std::optional<std::string>& name,
                       const std::optional<std::string>& signature) override {
        // A dash marks a field that was not passed, unlike one passed as empty: no name and an
        // empty signature give "name=- sig=". The stored user is not changed by the request.
        requests.push_back("name=" + name.value_or("-") + " sig=" + signature.value_or("-"));
    }
    std::vector<std::uint8_t> stSignature() const override { return signature; }
    // The service's reply, as the account hands it to its listeners.
    void answer(int result) {
        // Walks a copy, since a listener may add or remove itself during the callback, which would
        // invalidate the iteration. A listener removed midway is still called in this round and
        // has to be alive until it ends.
        for (auto* listener : std::vector(listeners)) {
            listener->OnModifyAccountResult(result);
        }
    }

    core::UserInfo own;
    std::vector<std::uint8_t> signature;
    std::vector<core::AccountDelegate*> listeners;
    std::vector<std::string> requests;
};

class FakeTextEditorView final : public hall::TextEditorDisplay {
public:
    void showText(const std::string& shown) override { text = shown; }
    void showCounter(const std::string& shown) override { counter = shown; }
    void setBarImages(const std::string& cancel, const std::string& confirm) override {
        // Cancel comes first: "a" and "b" give "a|b".
        images = cancel + "|" + confirm;
    }
    std::string text;
    std::string counter;
    std::string images;
};

class FakeVideoManager final : public core::IVideoManager {
public:
    // Writes into a vector it does not own, which must outlive this object.
    explicit FakeVideoManager(std::vector<std::string>& calls) : m_calls(calls) {}
    void shutdown(std::int32_t code) override { m_calls.push_back("shutdown " + std::to_string(code)); }

private:
    std::vector<std::string>& m_calls;
};

class FakeVoiceManager final : public core::IVoiceManager {
public:
    explicit FakeVoiceManager(std::vector<std::string>& calls) : m_calls(calls) {}
    void exitFromVoiceServer() override { m_calls.push_back("exitFromVoiceServer"); }
    // Accepted without a line in calls, unlike the exit.
    void onChangeModeOrCodec() override {}

private:
    std::vector<std::string>& m_calls;
};

class FakeNetworkSwitches final : public hall::NetworkSwitches {
public:
    std::int32_t videoNetworkMode() const override { return video; }
    std::int32_t audioNetworkMode() const override { return audio; }
    void setVideoNetworkMode(std::int32_t mode) override { video = mode; }
    void setAudioNetworkMode(std::int32_t mode) override { audio = mode; }
    // The flag alone decides whether a manager seems to exist; the fake behind it lives as long as
    // the switches, so a pointer obtained before a drop stays valid.
    core::IVideoManager* videoManager() override { return hasVideo ? &videoManagerFake : nullptr; }
    core::IVoiceManager* voiceManager() override { return hasVoice ? &voiceManagerFake : nullptr; }
    void dropVideoManager() override {
        // Drops by clearing the flag and does not shut the manager down; a "shutdown" line appears
        // only if the caller asked for it through the manager.
        hasVideo = false;
        calls.push_back("drop video");
    }
    void dropVoiceManager() override {
        hasVoice = false;
        calls.push_back("drop voice");
    }

    std::int32_t video = 0;
    std::int32_t audio = 0;
    bool hasVideo = false;
    bool hasVoice = false;
    std::vector<std::string> calls;
    // Both managers are bound to this object's calls, so a copy of the switches would go on
    // recording into the original's vector.
    FakeVideoManager videoManagerFake{calls};
    FakeVoiceManager voiceManagerFake{calls};
};

class FakeHeadPicker final : public hall::HeadPicker {
public:
    bool libraryAvailable() const override { return library; }
    bool cameraAvailable() const override { return camera; }
    void pick(bool fromCamera, std::function<void(std::optional<hall::PickedHead>)> done) override {
        picks.push_back(fromCamera);
        // Held, not called, until the test invokes pending with a picture or with nothing. A
        // second pick replaces the handler, while picks keeps the history of both.
        pending = std::move(done);
    }
    // By default there is a library but no camera; set the flags before the controller asks.
    bool library = true;
    bool camera = false;
    std::vector<bool> picks;
    std::function<void(std::optional<hall::PickedHead>)> pending;
};

class FakeTransport final : public hall::HeadUploadTransport {
public:
    void upload(const std::string& url, const std::vector<core::NameValuePair>& fields,
                const std::string& fileName, const std::vector<std::uint8_t>& png,
                std::function<void(std::optional<std::string>)> onComm) override {
        urls.push_back(url);
        // Fields, name and bytes hold the latest upload, while urls collects one entry per upload
        // and so also tells how many there were.
        sentFields = fields;
        sentName = fileName;
        sentPng = png;
        // Stays empty until the first upload, and calling an empty function throws, so upload
        // before replying. A new upload replaces the former callback.
        reply = std::move(onComm);
    }
    std::vector<std::string> urls;
    std::vector<core::NameValuePair> sentFields;
    std::string sentName;
    std::vector<std::uint8_t> sentPng;
    std::function<void(std::optional<std::string>)> reply;
};

class FakeHeadView final : public hall::HeadDisplay {
public:
    void showHeadPicture(const std::vector<std::uint8_t>& png) override { shown.push_back(png); }
    void showStoredHead(const std::string& key, std::uint32_t stamp) override {
        // Key and stamp in one text: key "7" with stamp 3 gives "7@3".
        stored.push_back(key + "@" + std::to_string(stamp));
    }
    std::vector<std::vector<std::uint8_t>> shown;
    std::vector<std::string> stored;
};

}  // namespace uitest
