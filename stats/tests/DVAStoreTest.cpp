/*
 * Drives the event store against a real SQLite file, a fake statistics server and an event loop
 * that the test runs by hand, then compares the rows left in the file with the events the server
 * received. Storing and sending only queue work on the loop, so checks on their results come after
 * the loop has been run until idle. Reopening the store on the same file plays the part of a new
 * launch. The tests of closing and destroying the store look at work still queued at that moment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "StoreRig.h"
#include "platform/ThreadLoop.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

using nlohmann::json;
using namespace stats;
using statsserver::StatsReply;
using statstest::StoreRig;

namespace {

// An event without an "ei" gives an empty string instead of throwing, so the result has one entry
// per event, in upload order, and a missing id shows up in the comparison.
std::vector<std::string> eventIds(const statsserver::StatsUpload& upload) {
    std::vector<std::string> ids;
    for (const auto& event : upload.events) {
        ids.push_back(event.value("ei", ""));
    }
    return ids;
}

// Writes a row as the rig's rows() prints it: lineOf(2, 1, 3, 501, b) gives "2|1|3|501|", then the
// content and a newline. The content is passed in as read from the store, so the tests do not
// depend on its JSON layout.
std::string lineOf(std::uint32_t id, int status, int sendCount, std::uint32_t ts,
                   const std::string& content) {
    return std::to_string(id) + "|" + std::to_string(status) + "|" + std::to_string(sendCount) + "|" +
           std::to_string(ts) + "|" + content + "\n";
}

}  // namespace

// 70 events at 30 per batch must make uploads of 30, 30 and 10. One send call is enough, because
// each successful reply leads to the next load during the same run of the loop.
TEST(DVAStoreBatches, AllWaitingEventsLeaveOldestFirstInBatchesEachAfterThePreviousSucceeded) {
    StoreRig rig;
    std::vector<std::string> expected;
    // Stored newest first, so that the order comes from the time stamps and not the row ids.
    for (int i = 69; i >= 0; --i) {
        // e69 gets row id 1 and time 1069, e0 gets row id 70 and time 1000. Sending by row id
        // would therefore deliver the exact reverse of the expected list.
        rig.store->storeEvent(rig.customEvent("e" + std::to_string(i), 1000 + static_cast<std::uint32_t>(i)),
                              {});
    }
    for (int i = 0; i < 70; ++i) {
        expected.push_back("e" + std::to_string(i));
    }
    // storeEvent only queues the write, so the rows can be counted only after the loop has run.
    rig.stats.loop.runUntilIdle();
    ASSERT_EQ(rig.store->storedEventCount(), 70u);

    // A negative count asks for everything that waits, here over several batches.
    rig.store->sendCachedEvents(-1);
    rig.stats.loop.runUntilIdle();
    const auto uploads = rig.server.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    std::vector<std::string> sent;
    std::vector<std::size_t> sizes;
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.problem, "");
        sizes.push_back(upload.events.size());
        for (const auto& id : eventIds(upload)) {
            sent.push_back(id);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{30, 30, 10}));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(rig.rows(), "");
    EXPECT_EQ(rig.store->storedEventCount(), 0u);
}

// A failed batch goes back to the waiting status with its send count raised by one. The rows
// survive nine failures and are deleted at the tenth, so events the server keeps refusing do not
// stay in the file for ever.
TEST(DVAStoreBatches, AFailedBatchWaitsAgainAndIsDeletedAtItsTenthFailure) {
    StoreRig rig;
    rig.storeNow(rig.customEvent("a", 500));
    rig.storeNow(rig.customEvent("b", 501));
    // The texts are read back before any sending, as the row checks below need the content exactly
    // as stored.
    const std::string a = rig.store->loadCachedEvents().at(0).content;
    const std::string b = rig.store->loadCachedEvents().at(1).content;
    for (int failure = 1; failure <= 10; ++failure) {
        SCOPED_TRACE(failure);
        rig.server.script({StatsReply::Kind::ServerError, {}, "busy"});
        rig.store->sendCachedEvents(-1);
        rig.stats.loop.runUntilIdle();
        // A failure must end the chain of batches. If another batch followed at once, the same
        // rows would collect several failures in one round and reach the limit of ten too early.
        ASSERT_EQ(rig.server.uploads().size(), static_cast<std::size_t>(failure)) << "no further batch";
        if (failure < 10) {
            // After the third failure, for example, the rows begin with "1|1|3|500|" and
            // "2|1|3|501|". The tenth round is left out because both rows are gone by then.
            EXPECT_EQ(rig.rows(), lineOf(1, 1, failure, 500, a) + lineOf(2, 1, failure, 501, b));
        }
    }
    EXPECT_EQ(rig.rows(), "");
    EXPECT_TRUE(rig.stats.loggedLine("[ERROR]busy"));
}

TEST(DVAStoreBatches, EventsLeftBeingSentLeaveAfterTheNextLaunch) {
    StoreRig rig;
    rig.storeNow(rig.customEvent("left", 700));
    // Puts the row into the state of a batch that has left but has had no answer, as if the
    // process had ended in between.
    rig.store->updateEvents(rig.store->loadCachedEvents(), DVAStore::kSending);
    rig.stats.loop.runUntilIdle();
    rig.store->sendCachedEvents(-1);
    rig.stats.loop.runUntilIdle();
    EXPECT_TRUE(rig.server.uploads().empty()) << "batches load waiting events only";

    rig.reopen();
    // Reopening alone leaves such a row marked as being sent; launch() is the step that makes it
    // wait again, so it has to come before the send.
    rig.store->launch();
    rig.store->sendCachedEvents(-1);
    rig.stats.loop.runUntilIdle();
    ASSERT_TRUE(rig.server.waitForEvents(1));
    EXPECT_EQ(rig.server.events().at(0)["ei"], "left");
    EXPECT_EQ(rig.rows(), "");
}

TEST(DVAStoreBatches, APositiveCountSendsThatManyAndNothingWithoutAReportUrl) {
    StoreRig rig;
    rig.context().config().set(&DVASettings::maxLoadEventCount, 2u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        rig.storeNow(rig.customEvent("p" + std::to_string(i), 10 + i));
    }
    rig.store->sendCachedEvents(3);
    rig.stats.loop.runUntilIdle();
    ASSERT_EQ(rig.server.events().size(), 5u) << "3 asked, then another 3 while at least 3 waited";

    // Without a report URL nothing can leave. The event must not be charged with a failed attempt
    // either, or it would move towards deletion without having been sent.
    rig.context().config().set(&DVASettings::statReportURL, std::nullopt);
    rig.storeNow(rig.customEvent("kept", 50));
    rig.store->sendCachedEvents(-1);
    rig.stats.loop.runUntilIdle();
    // All three uploads belong to the first send and its five events; the send without a URL adds
    // none.
    EXPECT_EQ(rig.server.uploads().size(), 3u);
    EXPECT_EQ(rig.store->storedEventCount(), 1u) << "stays stored, its send count untouched";
    EXPECT_EQ(rig.store->loadCachedEvents().at(0).sendCount, 0u);
}

TEST(DVAStoreFile, CreatesTheThreeTablesAndReplacesDamagedOrOldFiles) {
    // Reads the table definitions through a separate connection. SQLite makes sqlite_sequence by
    // itself for AUTOINCREMENT columns, so it is left out, and sorting by name gives a fixed
    // order.
    const std::string schemaScript =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "for r in db.execute(\"select sql from sqlite_master where type='table' and name != "
        "'sqlite_sequence' "
        "order by name\"):\n"
        "    print(r[0])\n";
    // The CREATE statements are compared as text, so a changed column, type or order fails here,
    // and so does different spacing. AUTOINCREMENT keeps SQLite from giving the id of a deleted
    // row to a later event.
    const std::string schema =
        "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))\n"
        "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status "
        "INTEGER, "
        "send_count INTEGER, ts INTEGER)\n"
        "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))\n";

    StoreRig rig;
    const auto file = rig.store->path();
    EXPECT_EQ(statstest::runPython(rig.stats.dir.path(), schemaScript, {file.string()}), schema);
    // The schema version is kept in the defaults, outside the database file, and is written when
    // the tables are made.
    EXPECT_EQ(rig.stats.defaults.integer("DVA_SDK_DB_VER"), 1);

    // Garbage bytes where the database should be.
    rig.store.reset();
    {
        // The store was destroyed first, so it no longer holds the file, and the inner scope
        // closes the stream before the store opens the file again.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << std::string(4096, '\x5a');
    }
    rig.reopen();
    EXPECT_EQ(statstest::runPython(rig.stats.dir.path(), schemaScript, {file.string()}), schema);
    rig.storeNow(rig.customEvent("after", 1));
    EXPECT_EQ(rig.store->storedEventCount(), 1u);

    // An old-named file beside the current one replaces it.
    rig.store.reset();
    // The old-named copy holds the one event "after", while the current file becomes plain text.
    // Finding one event after reopening proves that the old file's data was taken over and not
    // replaced by new, empty tables.
    std::filesystem::copy_file(file, file.parent_path() / DVAStore::kOldFileName);
    std::filesystem::remove(file);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "current, to be replaced";
    }
    rig.reopen();
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / DVAStore::kOldFileName));
    EXPECT_EQ(rig.store->loadCachedEvents().size(), 1u) << "the old file's event";
}

TEST(DVAStoreFile, ADamagedFileIsKeptAsideWithOneLineNamingIt) {
    for (const auto& damage : testsupport::databaseDamages()) {
        SCOPED_TRACE(damage.name);
        StoreRig rig;
        const auto file = rig.store->path();
        // Twenty ids of 300 characters make at least 6000 bytes of content, more than one database
        // page at SQLite's default size of 4096.
        for (std::uint32_t i = 0; i < 20; ++i) {
            rig.storeNow(rig.customEvent(std::string(300, 'e'), i));
        }
        rig.store.reset();
        damage.apply(file);
        // Taken after the damage and before reopening, so that the file set aside can be compared
        // byte for byte with what the store found.
        const std::string damaged = testsupport::fileContent(file);
        testsupport::LogCapture lines;
        rig.reopen();
        rig.storeNow(rig.customEvent("after", 1));
        // Only "after" is there: the twenty earlier events stay in the file set aside and are not
        // copied into the new one.
        EXPECT_EQ(rig.store->loadCachedEvents().size(), 1u);
        EXPECT_EQ(lines.matching("stats", file.string() + " moved aside").size(), 1u);
        const auto kept = testsupport::keptAside(file);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(testsupport::fileContent(kept[0]), damaged);
    }
}

// What stands in the place of the store's journal as it opens (a FIFO held the client's start for
// ever; a link, a folder or an unreadable file killed the statistics store on every launch) is moved
// aside with a line, and events are stored.
TEST(DVAStoreFile, WhatStandsInTheJournalsPlaceIsMovedAsideAndEventsAreStored) {
    for (const auto& damage : testsupport::placeDamages()) {
        SCOPED_TRACE(damage.name);
        // The rig's loop belongs to the thread that makes it.
        testsupport::withoutOverride([&] {
            StoreRig rig;
            // SQLite puts its rollback journal beside the database under this name, and a change
            // to the database needs it.
            const std::filesystem::path journal = rig.store->path().string() + "-journal";
            rig.store.reset();
            testsupport::TempDir outside;
            // The three paths lie in a separate temporary folder, away from the store's own files.
            // The callback succeeds only if the store opens and then holds exactly the one event
            // just written.
            testsupport::checkPlaceDamage(
                damage, journal,
                {outside.path() / "folder", outside.path() / "folder" / "file", outside.path() / "nowhere"},
                [&] {
                    rig.reopen();
                    rig.storeNow(rig.customEvent("after", 1));
                    return rig.store->loadCachedEvents().size() == 1;
                },
                testsupport::PlaceAfter::Anything);
        });
    }
}

TEST(DVAStoreFile, FailedWritesAreLoggedOnceNamingTheFile) {
    StoreRig rig;
    const auto file = rig.store->path();
    rig.storeNow(rig.customEvent("first", 1));
    // The journal cannot be made: every change fails until it can.
    std::filesystem::create_directory(file.string() + "-journal");
    testsupport::LogCapture lines;
    // Three writes fail for the same reason, yet the log gets a single line, so a lasting fault
    // does not add a line per event.
    for (std::uint32_t i = 2; i <= 4; ++i) {
        rig.storeNow(rig.customEvent("later", i));
    }
    EXPECT_EQ(lines.matching("stats", "cannot write " + file.string()).size(), 1u);
    std::filesystem::remove(file.string() + "-journal");
    rig.storeNow(rig.customEvent("again", 5));
    // The two rows are "first" and "again". The three "later" events are lost: a failed write is
    // not kept and tried again.
    EXPECT_EQ(rig.store->loadCachedEvents().size(), 2u) << "writes go on once the journal can be made";
}

TEST(DVAStoreEvents, LengthLimitCountsCodeUnitsAndSparesErrors) {
    StoreRig rig;
    // Measures the JSON around an empty id, so that sized() can fill the rest exactly. The time
    // stamps 1 and 2 have one digit each and do not change the length.
    const auto base = rig.customEvent("", 1)->toJsonString(rig.context(), false);
    const auto sized = [&](std::size_t units) {
        // Characters outside the BMP count two units each (four UTF-8 bytes).
        std::string id;
        // If the base were 100 long, 4096 units would take 1998 emoji and 4097 the same plus one
        // "a". The first text would then be 8092 UTF-8 bytes, so counting bytes instead of code
        // units would wrongly drop it.
        std::size_t length = base.size();
        while (length + 2 <= units) {
            id += "\xF0\x9F\x98\x80";
            length += 2;
        }
        if (length < units) {
            id += "a";
        }
        return rig.customEvent(id, 2);
    };
    rig.storeNow(sized(4096));
    EXPECT_EQ(rig.store->storedEventCount(), 1u);
    rig.storeNow(sized(4097));
    EXPECT_EQ(rig.store->storedEventCount(), 1u) << "4097 code units: dropped";

    auto error = std::make_shared<DVAErrorEvent>();
    // More than twice the limit for other events, but errors are exempt and must be stored whole.
    error->error = std::string(10000, 'e');
    error->ts = 3;
    rig.storeNow(error);
    EXPECT_EQ(rig.store->storedEventCount(), 2u);

    bool called = false;
    bool sent = false;
    // The dispatcher applies the same limit to events sent directly. It reports success without an
    // upload, so the caller does not keep an event that could not be stored anyway.
    rig.dispatcher.sendEvent(sized(4097), [&](bool ok) {
        called = true;
        sent = ok;
    });
    rig.stats.loop.runUntilIdle();
    EXPECT_TRUE(called && sent) << "dropped as if sent";
    EXPECT_TRUE(rig.server.uploads().empty());

    rig.store->sendCachedEvents(-1);
    rig.stats.loop.runUntilIdle();
    ASSERT_EQ(rig.server.events().size(), 2u);
    // The error comes second because its time 3 follows the other event's 2, and its text arrives
    // at full length.
    EXPECT_EQ(rig.server.events().at(1)["er"], std::string(10000, 'e'));
}

TEST(DVAStoreEvents, EmptyTextIsRefusedEverywhereAndReportedDropped) {
    StoreRig rig;
    // These two bytes are not valid UTF-8, so the event cannot be turned into JSON and its text is
    // empty.
    auto broken = rig.customEvent(std::string("\xff\xfe", 2), 1);
    bool completed = false;
    rig.store->storeEvent(broken, [&] { completed = true; });
    rig.stats.loop.runUntilIdle();
    // The completion runs although no row was written, so whoever waits for it is not left
    // hanging.
    EXPECT_TRUE(completed);
    EXPECT_EQ(rig.rows(), "");

    bool sent = false;
    rig.dispatcher.sendEvent(broken, [&](bool ok) { sent = ok; });
    rig.stats.loop.runUntilIdle();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(rig.server.uploads().empty());
}

// With room for five, the sixth event pushes out row 1 only. Deleting everything that carries the
// smallest time stamp would remove rows 1 and 2 and leave four events.
TEST(DVAStoreEvents, AtCapacityExactlyTheOldestRowsGo) {
    StoreRig rig;
    rig.context().config().set(&DVASettings::maxStoreEventCount, 5u);
    // Two rows share the smallest time stamp: only the first of them goes.
    const std::vector<std::uint32_t> times = {100, 100, 101, 102, 103};
    for (std::size_t i = 0; i < times.size(); ++i) {
        rig.storeNow(rig.customEvent("c" + std::to_string(i), times[i]));
    }
    rig.storeNow(rig.customEvent("c5", 104));
    std::vector<std::uint32_t> ids;
    for (const auto& event : rig.store->loadCachedEvents()) {
        ids.push_back(event.eventId);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(rig.store->storedEventCount(), 5u);
}

TEST(DVAStoreUser, IsMadeOnceAndKeptWithItsChanges) {
    statstest::fixTimeZone();
    StoreRig rig;
    // The first load makes the user, with the device id as its uid and type 0.
    const auto made = rig.store->loadUser();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->uid, rig.context().helper().getEnv().deviceid);
    EXPECT_EQ(made->userType, 0);
    EXPECT_EQ(rig.store->getDvaUDID(), made->uid);

    DVAUser changed = *made;
    changed.userType = 3;
    // Both kinds of quote must come back unchanged, which fails if the text is pasted into the SQL
    // statement.
    changed.appVer = "it's \"quoted\"";
    changed.tagTime = 99;
    rig.store->storeUser(changed);
    rig.stats.loop.runUntilIdle();
    rig.reopen();
    EXPECT_EQ(rig.store->loadUser(), changed);

    // The type is the primary key, so the second config of type 2 replaces the first as a whole:
    // its empty md5sum also overwrites "m'd5". Loading returns the rows by type, not in the order
    // they were stored.
    rig.store->storeConfig({2, R"({"k":1})", "m'd5", 7});
    rig.store->storeConfig({2, R"({"k":2})", "", 8});
    rig.store->storeConfig({1, R"({"rs":2})", "", 1});
    rig.stats.loop.runUntilIdle();
    std::vector<DVADataConfig> loaded;
    rig.store->loadConfig([&](const DVADataConfig& config) { loaded.push_back(config); });
    EXPECT_EQ(loaded, (std::vector<DVADataConfig>{{1, R"({"rs":2})", "", 1}, {2, R"({"k":2})", "", 8}}));
}

TEST(DVAStoreClose, LetsQueuedStoresAndBatchesFinishThenStaysClosed) {
    statstest::StatsRig base;
    // The store and the dispatcher get threads of their own here, so close() really has to wait
    // for work running elsewhere.
    platform::ThreadLoop storeLoop("StatStore");
    platform::ThreadLoop dispatcherLoop("HttpDispatcher");
    StatsContext context(StatsServices{base.clock, base.reachability, base.device, base.defaults,
                                       base.pasteboards, base.root, base.random, base.loop, storeLoop,
                                       base.loop, dispatcherLoop, base.application, [](std::string_view) {}});
    statsserver::StatsServer server;
    platform::StaticResolver resolver;
    platform::NetworkService network{platform::NetworkService::Options{&resolver, {}}};
    platform::HttpClient http{resolver};
    platform::ManualClock probeClock;
    DVADispatcher dispatcher(context, http, resolver, network, probeClock);
    DVAStore store(context, dispatcher);
    // The store and the dispatcher need the context to be built, so the context can learn of them
    // only afterwards.
    context.setHooks({&store, &dispatcher, nullptr});
    context.config().set(&DVASettings::statReportURL, server.url());

    for (std::uint32_t i = 0; i < 3; ++i) {
        auto event = std::make_shared<DVACustomEvent>();
        event->eventID = "t" + std::to_string(i);
        event->ts = i;
        store.storeEvent(event, {});
    }
    // Nothing waits between the stores, this send and close(). The checks right after close()
    // therefore hold only if it returns after the three writes, the upload and the deletion of the
    // sent rows.
    store.sendCachedEvents(-1);
    store.close();
    EXPECT_EQ(server.events().size(), 3u);
    EXPECT_EQ(statstest::runPython(base.dir.path(),
                                   "import sqlite3, sys\n"
                                   "print(sqlite3.connect(sys.argv[1]).execute('select count(*) from "
                                   "events').fetchone()[0])\n",
                                   {store.path().string()}),
              "0\n");

    bool completed = false;
    store.storeEvent(std::make_shared<DVACustomEvent>(), [&] { completed = true; });
    // An empty task queued behind the store's work: once it has run, the completion has run too,
    // and the flag can be read without a race.
    EXPECT_TRUE(storeLoop.postAndWait([] {}));
    EXPECT_TRUE(completed);
    EXPECT_EQ(store.getStoredEventsNum(), 0u) << "closed: nothing reopens the file";
}

// The store goes while its work is still queued on loops that live on: an event not yet written,
// or the reply to a batch already sent. None of it runs against the gone store; a batch whose reply
// was dropped stays being sent, for the next launch to wait again.
TEST(DVAStoreClose, WorkQueuedWhenTheStoreGoesDoesNotRun) {
    struct Case {
        const char* name;
        bool sendBatch;
        const char* rowHead;  // event id, status, send count, time; empty: no row
    };
    // The second row reads: id 1, status 2 (being sent), no failed attempt counted, time 5.
    for (const Case& c : {Case{"event queued", false, ""}, Case{"batch reply queued", true, "1|2|0|5|"}}) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        bool completed = false;
        if (c.sendBatch) {
            rig.storeNow(rig.customEvent("queued", 5));
            rig.store->sendCachedEvents(-1);
            // Queued behind the batch: the store goes once the batch has left for the dispatcher,
            // before the reply comes back.
            rig.stats.loop.post([&] { rig.store.reset(); });
        } else {
            // The loop has not run yet when the store goes, so the write is still queued and must
            // leave no row.
            rig.store->storeEvent(rig.customEvent("queued", 5), [&] { completed = true; });
            rig.store.reset();
        }
        rig.stats.loop.runUntilIdle();
        EXPECT_FALSE(completed);
        rig.reopen();
        const std::string head = c.rowHead;
        // With an empty head the whole text is compared, so any row fails the test. A prefix of
        // length zero would match whatever the file holds.
        EXPECT_EQ(rig.rows().substr(0, head.empty() ? std::string::npos : head.size()), head);
    }
}
