#pragma once
// The hall lists' join-event counters over the client's join report. Main loop only.

#include "hall/lists/ListServices.h"
#include "stats/JoinEventReport.h"

namespace ports {

// Counts into the report when the client has one.
class JoinCounterPorts final : public hall::JoinCounters {
public:
    explicit JoinCounterPorts(stats::JoinEventReport* report) : m_report(report) {}
    void reportEvent(int index) override {
        if (m_report != nullptr) {
            m_report->reportEvent(index);
        }
    }

private:
    stats::JoinEventReport* m_report;
};

}  // namespace ports
