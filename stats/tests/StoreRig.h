#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/NetworkService.h"
#include "stats/DVADispatcher.h"
#include "stats/DVAStore.h"
#include "statsserver/StatsServer.h"
#include "statstest/StatsRig.h"

namespace statstest {

// A statistics context with the real store (a database in the rig's folder) and dispatcher (HTTP
// to the fake statistics server on loopback). Every queue is the rig's manual loop, so that
// runUntilIdle() carries a batch from the store through the exchange and back.
class StoreRig {
public:
    explicit StoreRig(RigOptions options = {}) : stats(std::move(options)) {
        stats.context->config().set(&stats::DVASettings::statReportURL, server.url());
        stats.context->config().set(&stats::DVASettings::httpTimeoutMillis, 2000u);
        makeStore();
    }

    // As at the next start of the process: a new store over the same file.
    void reopen() {
        store.reset();
        makeStore();
    }

    stats::StatsContext& context() { return *stats.context; }

    std::shared_ptr<stats::DVACustomEvent> customEvent(const std::string& id, std::uint32_t ts) {
        auto event = std::make_shared<stats::DVACustomEvent>();
        event->eventID = id;
        event->ts = ts;
        return event;
    }

    // Stores the event and runs the store's loop until it is written.
    void storeNow(stats::DVAEventPtr event) {
        store->storeEvent(std::move(event), {});
        stats.loop.runUntilIdle();
    }

    // Rows of the events table as python3's sqlite3 module reads them, one line per row:
    // "event_id|status|send_count|ts|content".
    std::string rows() {
        auto out =
            runPython(stats.dir.path(),
                      "import sqlite3, sys\n"
                      "db = sqlite3.connect(sys.argv[1])\n"
                      "for r in db.execute('select event_id, status, send_count, ts, content from events "
                      "order by event_id'):\n"
                      "    print('|'.join(str(v) for v in r))\n",
                      {store->path().string()});
        return out.value_or("<python failed>");
    }

    StatsRig stats;
    platform::StaticResolver resolver;
    platform::NetworkService network{platform::NetworkService::Options{&resolver, {}}};
    platform::HttpClient http{resolver};
    statsserver::StatsServer server;
    platform::ManualClock probeClock;
    stats::DVADispatcher dispatcher{*stats.context, http, resolver, network, probeClock};
    std::unique_ptr<stats::DVAStore> store;

private:
    void makeStore() {
        store = std::make_unique<stats::DVAStore>(*stats.context, dispatcher);
        stats.context->setHooks({store.get(), &dispatcher, &stats.errors});
    }
};

}  // namespace statstest
