#pragma once
// The shared test helpers, under the names the platform tests use.

#include "testsupport/TempDir.h"

namespace storagetest {
using testsupport::runPython;
using testsupport::TempDir;
}  // namespace storagetest
