#pragma once

namespace platform {

// Names of the application's lifecycle notifications, which the application posts on its
// NotificationCenter as its window and process change state.
inline constexpr const char* kApplicationWillResignActive = "ApplicationWillResignActive";
inline constexpr const char* kApplicationDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char* kApplicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* kApplicationWillEnterForeground = "ApplicationWillEnterForeground";
inline constexpr const char* kApplicationWillTerminate = "ApplicationWillTerminate";

}  // namespace platform
