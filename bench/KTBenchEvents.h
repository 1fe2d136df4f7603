#pragma once

#include <functional>

/// Turns the main event loop until `condition` holds or `milliseconds` have passed (never, when
/// negative), and answers the condition's last value. Blocks in the event loop between events, as
/// the application's main thread does, instead of spinning: a spinning wait takes a core from the
/// work being measured. The condition is checked after every batch of events and at least every
/// 5 ms.
bool turnEventLoopUntil(const std::function<bool()> &condition, int milliseconds);
