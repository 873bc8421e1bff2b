#pragma once
// The reader's settings of the watch, read from the program's settings file (section
// "vorlix") each time they are asked for, so an edit takes effect at the next start.

#include <string>

namespace qw {

/// Milliseconds between two re-check rounds; 0 turns re-checks off. The setting "复查间隔"
/// in whole minutes (30 when missing or not a whole number from 0 to 10080);
/// QUILLWATCH_RECHECK_PERIOD_MS overrides it.
int RecheckPeriodMs();

/// How many requests may go to one host at a time: the setting "同站并发", 1 to 4; 1 by default.
int RequestsPerHost();

/// Whether each book is read by what its habits say (the setting "智能调度", 1 by default);
/// 0 reads every book every period.
bool SmartSchedule();

} // namespace qw
