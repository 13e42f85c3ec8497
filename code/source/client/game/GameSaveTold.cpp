// Telling the player of a save that failed: the words for why, short ones for the message line and
// the whole in the game log, and the choice at Quit between going back to the game and quitting
// without saving.
#include "core/Log.h"
#include "game/Game.h"
#include "game/GamePlatform.h"

namespace {

// Two failures are one cause to the player when the same file fails for the same reason. A held file
// whose new copy waits makes every later save wait for it: still the one file another program holds.
bool SameCause(const GameSaveFailure& a, const GameSaveFailure& b) {
    auto held = [](GameSaveFault fault) {
        return fault == GameSaveFault::kEarlierWaits ? GameSaveFault::kHeld : fault;
    };
    return held(a.fault) == held(b.fault) && a.cause.fault == b.cause.fault && a.path.Equals(b.path);
}

}  // namespace

String Game::SaveFailureText(const GameSaveFailure& failure, bool counts) const {
    const String& file = failure.path;
    const uint32_t slash = file.FindLast('/');
    const uint32_t cut = slash < file.Length() ? slash + 1 : 0;
    const String name = file.Substring(cut, file.Length() - cut);
    const String folder = PlayerPath(file.Substring(0, cut));
    String ofTheSave(name);   // "<name> of the saved game in <folder>"
    ofTheSave.AppendCString(" of the saved game in ");
    ofTheSave.Append(folder);

    // A save whose journal went down is the game's save already: only a file's last step waits.
    String text(counts ? "The game was saved, but not all of it is in place yet: " : "The game could not be saved: ");
    const HostFileFault cause = failure.cause.fault;
    switch (failure.fault) {
    case GameSaveFault::kRefused:
        if (cause == HostFileFault::kDenied) {
            text.AppendCString("your user may not write in the folder ");
            text.Append(folder);
            text.AppendCString(" (");
            text.Append(name);
            text.AppendChar(')');
        } else if (cause == HostFileFault::kFolderDenied) {
            text.AppendCString("your user may not open the folder ");
            text.Append(folder);
            text.AppendCString(" (");
            text.Append(name);
            text.AppendChar(')');
        } else if (cause == HostFileFault::kHeld) {
            text.AppendCString("another program holds the file ");
            text.Append(ofTheSave);
        } else if (cause == HostFileFault::kFolder) {
            text.AppendCString("a folder stands where the file ");
            text.Append(ofTheSave);
            text.AppendCString(" should be");
        } else if (cause == HostFileFault::kMissing) {
            text.AppendCString("the folder ");
            text.Append(folder);
            text.AppendCString(" is gone (");
            text.Append(name);
            text.AppendChar(')');
        } else {
            text.AppendCString("the folder ");
            text.Append(folder);
            text.AppendCString(" does not take the new file ");
            text.Append(name);
            AppendHostFileWords(text, failure.cause);   // the system's words, where the game has none
        }
        break;
    case GameSaveFault::kDiskFull:
        text.AppendCString("the disk is full (");
        text.Append(name);
        text.AppendCString(" in ");
        text.Append(folder);
        text.AppendChar(')');
        break;
    case GameSaveFault::kNotKept:
        text.AppendCString("the disk did not confirm that it keeps the file ");
        text.Append(ofTheSave);
        break;
    case GameSaveFault::kHeld:
        text.AppendCString("another program holds the file ");
        text.Append(ofTheSave);
        if (counts)
            text.AppendCString("; the new copy waits beside it and takes its place once that program lets it go");
        break;
    case GameSaveFault::kEarlierWaits:
        text.AppendCString("an earlier save waits for the file ");
        text.Append(ofTheSave);
        text.AppendCString(", which another program holds");
        break;
    case GameSaveFault::kUnreadable:
        text.Append(UnreadableFileText(failure.cause, failure.path));
        break;
    case GameSaveFault::kNone:
    case GameSaveFault::kNoFileSystem:
        text.AppendCString("the game has no folder to save in");
        break;
    }
    text.AppendChar('.');
    return text;
}

String Game::SaveFailureLine(const GameSaveFailure& failure, bool counts) const {
    const String& file = failure.path;
    const uint32_t slash = file.FindLast('/');
    const uint32_t cut = slash < file.Length() ? slash + 1 : 0;
    const String name = file.Substring(cut, file.Length() - cut);
    // The cause around the file's name: the words before it and after it.
    const char* before = "";
    const char* after = "";
    const HostFileFault cause = failure.cause.fault;
    switch (failure.fault) {
    case GameSaveFault::kRefused:
        switch (cause) {
        case HostFileFault::kDenied: before = "your user may not write "; break;
        case HostFileFault::kFolderDenied: before = "your user may not reach "; break;
        case HostFileFault::kHeld: before = "another program holds "; break;
        case HostFileFault::kFolder: before = "a folder is where "; after = " should be"; break;
        case HostFileFault::kMissing: before = "its folder is gone ("; after = ")"; break;
        default: before = "the folder does not take "; break;
        }
        break;
    case GameSaveFault::kDiskFull: before = "the disk is full ("; after = ")"; break;
    case GameSaveFault::kNotKept: before = "the disk did not confirm "; break;
    case GameSaveFault::kHeld:
        // A save that counts keeps the game: only the one file waits for its place.
        if (counts)
            after = " waits: another program holds it";
        else
            before = "another program holds ";
        break;
    case GameSaveFault::kEarlierWaits: before = "an earlier save waits for "; break;
    case GameSaveFault::kUnreadable:
        switch (cause) {
        case HostFileFault::kHeld: before = "another program holds "; break;
        case HostFileFault::kDenied: before = "your user may not read "; break;
        case HostFileFault::kFolderDenied: before = "your user may not reach "; break;
        case HostFileFault::kFolder: before = "a folder is where "; after = " should be"; break;
        case HostFileFault::kReadError: before = "the disk could not read "; break;
        default: after = " cannot be read"; break;
        }
        break;
    case GameSaveFault::kNone:
    case GameSaveFault::kNoFileSystem:
        break;
    }
    String text(counts ? "Saved, but " : "Not saved: ");
    if (!before[0] && !after[0]) {
        text.AppendCString("the game has no folder to save in");
    } else {
        text.AppendCString(before);
        text.Append(name);
        text.AppendCString(after);
    }
    text.AppendCString(". See the Game log.");
    return text;
}

void Game::TellSaveFailure() {
    if (SameCause(saveFailure, toldSaveFailure))
        return;   // the player knows, and a line at every autosave would bury the quests' messages
    toldSaveFailure = saveFailure;
    String text = SaveFailureText(saveFailure, saveCounts);
    LogMessage(kLogError, String(text));
    // The message line holds only the cause and the file; the game log, dated, the whole of it, its
    // folder too. The overlay keeps the line until the player is back at the tank to read it.
    gameLog.AddEntry(std::move(text), SaveFailureLine(saveFailure, saveCounts));
}

void Game::QuitAfterSave() {
    if (!platform)
        return;
    // A slot no save was loaded from keeps its files: there is nothing of it to save.
    if (profileDb.Count() > 0 && slotLoaded) {
        StoreLastTank();
        GameSaveSet save;
        FillSave(save);
        GameSaveWaits waits;
        // A save that counts is kept even while a file of it waits: quitting loses nothing.
        if (CommitSave(save, waits)) {
            LogSaved();
            savedAtQuit = save.Files();
        } else if (!saveCounts) {
            toldSaveFailure = saveFailure;
            String text = SaveFailureText(saveFailure, false);
            LogMessage(kLogError, String(text));
            text.AppendCString("\n\nWhat was played since the last save is lost if the game ends now. "
                               "Quit without saving?");
            if (!platform->AskPlayer(text, "Quit without saving", "Back to the game")) {
                LogMessage(kLogInfo, String("Quit: the player went back to the game, which was not saved"));
                return;
            }
            LogMessage(kLogWarning, String("Quit: the player quits without saving"));
            quitWithoutSaving = true;
        }
    }
    platform->Quit();
}
