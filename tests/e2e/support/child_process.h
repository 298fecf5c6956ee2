#pragma once
// The fixtures' names for the shared helper that runs the programs under test.

#include "lumanor/test_support/child_process.h"

namespace lumanor::e2e {

using test_support::ChildProcess;
using test_support::Environment;
using test_support::ProcessResult;
using test_support::run_process;

}  // namespace lumanor::e2e
