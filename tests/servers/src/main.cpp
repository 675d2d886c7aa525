// vr-servers: the local servers on 127.0.0.1 for running and testing the client with no outside
// network.
//
//   vr-servers --config demo.json --run-dir DIR [--roles login,directory,...] [--log FILE] [--lenient]
//              [--impair [in:|out:]loss=P,jitter=MS,dup=P,reorder=P]... [--impair-seed N]
//              [--proxy-close-every SECONDS] [--voice-answers-lost SECONDS]
//              [--cut-random SHORTEST,LONGEST (--cut-times N | --cut-for SECONDS)]
//              [--statistics-fault trickle|redirect] [--join-answer-delay SECONDS]
//
// --impair puts a bad network in front of the voice role (in: what clients send, out: what they
// get; both without a prefix), drawn from --impair-seed; --proxy-close-every makes the proxy drop
// every connection that often; --voice-answers-lost loses everything the voice server sends a user
// for that long from the user's first join (the network failing while the clients rejoin after a
// restart). All are for soaking the client. --cut-random makes the proxy flap: each connection is
// cut between SHORTEST and LONGEST seconds after it came (drawn from --impair-seed), N cuts in all,
// or for SECONDS from the first connection on.
// --statistics-fault answers every statistics upload with a 200 whose body trickles one byte every
// half second, or with a redirect to the report address itself. --join-answer-delay has the proxy
// take each join at once and answer it that much later, as a proxy that froze after reading it.
//
// Every role checks the requests it parses against their records and logs a breaking one as a
// REFUSED line; --lenient answers whatever can be read instead.
//
// Prints "ready <client settings file>" once every role listens; stops on SIGINT or SIGTERM.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "servers/Suite.h"

namespace {

std::atomic<bool> g_stopSuite{false};

void onStopSignal(int) {
    g_stopSuite = true;
}

int usage(const std::string& problem) {
    std::cerr
        << "vr-servers: " << problem << "\n"
        << "usage: vr-servers --config FILE --run-dir DIR [--roles ROLE,...] [--log FILE] [--lenient]\n"
        << "         [--impair [in:|out:]loss=P,jitter=MS,dup=P,reorder=P]... [--impair-seed N]\n"
        << "         [--proxy-close-every SECONDS] [--voice-answers-lost SECONDS]\n"
        << "         [--cut-random SHORTEST,LONGEST (--cut-times N | --cut-for SECONDS)]\n"
        << "         [--statistics-fault trickle|redirect] [--join-answer-delay SECONDS]\n"
        << "roles: login directory proxy statistics join_events log_upload voice video (default: all)\n";
    return 2;
}

std::optional<std::uint64_t> wholeNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return std::nullopt;
    }
    return std::stoull(text);
}

// "1,2" or "0.5,1.5": two times in seconds, the first not above the second, up to a minute.
std::optional<servers::ProxyCuts> cutSpan(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const auto millis = [](const std::string& part) -> std::optional<std::chrono::milliseconds> {
        char* end = nullptr;
        const double seconds = std::strtod(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size() || !(seconds >= 0 && seconds <= 60)) {
            return std::nullopt;
        }
        return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    };
    const auto shortest = millis(text.substr(0, comma));
    const auto longest = millis(text.substr(comma + 1));
    if (!shortest || !longest || *shortest > *longest) {
        return std::nullopt;
    }
    return servers::ProxyCuts{*shortest, *longest, 0};
}

}  // namespace

int main(int argc, char** argv) {
    std::string config;
    std::string runFolder;
    std::string logFile;
    std::set<std::string> roles(servers::kSuiteRoles.begin(), servers::kSuiteRoles.end());
    bool strict = true;
    servers::VoiceImpairment impairment;
    std::chrono::seconds proxyCloseEvery{0};
    servers::ProxyCuts proxyCuts;
    bool cutSpanGiven = false;
    servers::StatisticsFault statisticsFault = servers::StatisticsFault::None;
    std::chrono::milliseconds joinAnswerDelay{0};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lenient") {
            strict = false;
            continue;
        }
        if (i + 1 >= argc) {
            return usage("missing value after " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--config") {
            config = value;
        } else if (arg == "--run-dir") {
            runFolder = value;
        } else if (arg == "--log") {
            logFile = value;
        } else if (arg == "--roles") {
            roles.clear();
            std::stringstream list(value);
            for (std::string role; std::getline(list, role, ',');) {
                if (std::find(servers::kSuiteRoles.begin(), servers::kSuiteRoles.end(), role) ==
                    servers::kSuiteRoles.end()) {
                    return usage("no role " + role);
                }
                roles.insert(role);
            }
        } else if (arg == "--impair") {
            if (const auto problem = servers::parseImpairment(value, impairment)) {
                return usage("--impair: cannot read " + *problem);
            }
        } else if (arg == "--cut-random") {
            const auto span = cutSpan(value);
            if (!span) {
                return usage("--cut-random takes two times in seconds up to 60, SHORTEST,LONGEST");
            }
            proxyCuts.shortest = span->shortest;
            proxyCuts.longest = span->longest;
            cutSpanGiven = true;
        } else if (arg == "--cut-times") {
            const auto number = wholeNumber(value);
            if (!number || *number > 1000) {
                return usage("--cut-times takes a whole number up to 1000");
            }
            proxyCuts.times = static_cast<int>(*number);
        } else if (arg == "--cut-for") {
            const auto number = wholeNumber(value);
            if (!number || *number > 86400) {
                return usage("--cut-for takes a whole number of seconds up to 86400");
            }
            proxyCuts.spell = std::chrono::seconds(*number);
        } else if (arg == "--statistics-fault") {
            if (value == "trickle") {
                statisticsFault = servers::StatisticsFault::Trickle;
            } else if (value == "redirect") {
                statisticsFault = servers::StatisticsFault::RedirectToSelf;
            } else {
                return usage("--statistics-fault takes trickle or redirect");
            }
        } else if (arg == "--join-answer-delay") {
            const auto number = wholeNumber(value);
            if (!number || *number > 60) {
                return usage("--join-answer-delay takes a whole number of seconds up to 60");
            }
            joinAnswerDelay = std::chrono::seconds(*number);
        } else if (arg == "--impair-seed" || arg == "--proxy-close-every" || arg == "--voice-answers-lost") {
            const auto number = wholeNumber(value);
            if (!number || (arg != "--impair-seed" && *number > 86400)) {
                return usage(arg + " takes a whole number" +
                             (arg != "--impair-seed" ? std::string(" of seconds up to 86400") : ""));
            }
            if (arg == "--impair-seed") {
                impairment.seed = *number;
            } else if (arg == "--proxy-close-every") {
                proxyCloseEvery = std::chrono::seconds(*number);
            } else {
                impairment.answersLostFromJoin = std::chrono::seconds(*number);
            }
        } else {
            return usage("unknown argument " + arg);
        }
    }
    if (config.empty() || runFolder.empty()) {
        return usage("--config and --run-dir are needed");
    }
    if (proxyCuts.asked() != cutSpanGiven) {
        return usage("--cut-random goes with --cut-times or --cut-for");
    }
    const auto loaded = servers::loadWorld(config);
    if (!loaded.world) {
        std::cerr << "vr-servers: " << loaded.error << "\n";
        return 1;
    }
    std::error_code folderError;
    std::filesystem::create_directories(runFolder, folderError);
    std::ofstream logStream;
    if (!logFile.empty()) {
        logStream.open(logFile, std::ios::app);
        if (!logStream) {
            std::cerr << "vr-servers: cannot write " << logFile << "\n";
            return 1;
        }
    }
    servers::SuiteLog log(logFile.empty() ? std::cout : logStream);

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    servers::SuiteOptions options{roles,      runFolder,       strict,    false,          nullptr,
                                  impairment, proxyCloseEvery, proxyCuts, statisticsFault};
    options.joinAnswerDelay = joinAnswerDelay;
    auto suite = servers::Suite::start(*loaded.world, std::move(options), log, error);
    if (!suite) {
        std::cerr << "vr-servers: " << error << "\n";
        return 1;
    }
    const auto settings = suite->writeClientSettings();
    if (!settings) {
        std::cerr << "vr-servers: cannot write the client settings in " << runFolder << "\n";
        return 1;
    }
    std::cout << "ready " << settings->string() << std::endl;
    while (!g_stopSuite) {
        suite->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    suite->poll();
    log.note("suite", "stopping");
    return 0;
}
