#pragma once
// Values VLUtility keeps across its source files, reset together for tests.

namespace vlutility_detail {

// Forgets the kept folders, so that the next reads look them up again.
void resetFolders();
// Clears the flag of the last environment handed to a script context.
void resetDarkEnvironment();

} // namespace vlutility_detail
