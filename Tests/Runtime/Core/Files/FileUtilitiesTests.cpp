/*
 * Checks the path, whole-file, directory, deletion and lock helpers against a real file system in
 * a temporary folder. Relative paths resolve against a current directory that the engine keeps for
 * itself, which CurrentDirectoryScope sets and clears. Two further helpers create conditions that
 * are hard to get otherwise: DescriptorLimit makes opens fail, and LockingChild holds a lock from
 * a second process. Both undo their effect on destruction, so scopes decide when the normal state
 * returns.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace
{
/// Sets the engine's current directory for one scope.
class CurrentDirectoryScope
{
public:
    explicit CurrentDirectoryScope(const std::string& path) { SetCurrentDirectory(path); }
    // Clears the directory instead of restoring an earlier one, so these scopes must not be
    // nested.
    ~CurrentDirectoryScope() { ClearCurrentDirectory(); }
};

// Copies raw bytes up to the end of the file, zero bytes included. A missing file gives an empty
// string.
std::string ReadWithStd(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Lowers the open-file limit so that only `spare` more descriptors can be
/// opened, which makes opens fail even for root. Restored on destruction.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &m_Saved);
        // POSIX hands out the lowest free descriptor number, so opening and closing a file reveals
        // the number the next open will get.
        const int lowestFree = open("/dev/null", O_RDONLY);
        close(lowestFree);
        rlimit lowered = m_Saved;
        // The limit is one above the highest number allowed. If 5 is the lowest free number and
        // spare is 2, then 5 and 6 can be opened and the next open fails. Only the soft limit
        // changes, so it can be raised again without special rights.
        lowered.rlim_cur = rlim_t(lowestFree + spare);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_Saved); }

private:
    // Keeps both the soft and the hard limit, so the destructor puts back exactly what was there.
    rlimit m_Saved{};
};

// --- Path texts ---

TEST(FilePaths, MakeAbsolutePathJoinsTheCurrentDirectoryWithOneSlash)
{
    struct Case
    {
        const char* currentDirectory;
        const char* path;
        const char* expected;
    };
    // A slash is added only when the directory lacks one. An absolute path ignores the directory,
    // and an empty path gives the directory itself with nothing appended.
    const Case cases[] = {
        {"/var/app/", "a.txt", "/var/app/a.txt"},
        {"/var/app", "a.txt", "/var/app/a.txt"},
        {"", "a.txt", "a.txt"},
        {"/var/app", "/etc/x", "/etc/x"},
        {"/var/app", "", "/var/app"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.currentDirectory) + " | " + c.path);
        CurrentDirectoryScope scope(c.currentDirectory);
        EXPECT_EQ(GetCurrentDirectory(), c.currentDirectory);
        EXPECT_EQ(MakeAbsolutePath(c.path), c.expected);
    }
    // The last scope has ended, and its destructor left the current directory empty.
    EXPECT_EQ(GetCurrentDirectory(), "");
    EXPECT_FALSE(IsAbsolutePath(""));
    EXPECT_FALSE(IsAbsolutePath("a/b"));
    EXPECT_TRUE(IsAbsolutePath("/"));
}

TEST(FilePaths, HiddenFileNames)
{
    struct Case
    {
        const char* name;
        bool hidden;
    };
    // Hidden means an empty name, a leading dot, a trailing "~", a ".tmp" ending in any letter
    // case, or exactly "cvs" in any letter case. The last two rows are near misses: "cvsroot" only
    // starts with the word, "a~b" has the tilde inside, and "x_tmp" lacks the dot.
    const Case cases[] = {
        {"", true},          {".DS_Store", true},  {".", true},          {"..", true},
        {"CVS", true},       {"cvs", true},        {"CvS", true},        {"backup~", true},
        {"x.TMP", true},     {"x.tmp", true},      {".tmp", true},       {"x.Tmp", true},
        {"x.txt", false},    {"cvsroot", false},   {"acvs", false},      {"tmp", false},
        {"x.tmpl", false},   {"a~b", false},       {"x_tmp", false},     {"Data", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsHiddenFileName(c.name), c.hidden);
    }
}

// --- Whole files ---

TEST(WholeFiles, WriteThenReadRoundTripsBytesExactly)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("data.bin");
    // The explicit length of 5 is needed because the second byte is zero; built from the literal
    // alone, the string would stop after "a".
    const std::string contents("a\0b\xff\n", 5);
    ASSERT_TRUE(WriteWholeFile(path, contents.data(), contents.size()));
    EXPECT_EQ(ReadWithStd(path), contents);

    // Starts with other text to show that reading replaces the string instead of appending to it.
    std::string text = "stale";
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, contents);
    EXPECT_EQ(GetFileLength(path), 5);

    char buffer[5];
    EXPECT_TRUE(ReadFileIntoBuffer(path, buffer, 5));
    EXPECT_EQ(std::string(buffer, 5), contents);
    // Asking for fewer bytes than the file holds succeeds, while asking for 6 of 5 fails, because
    // the buffer must be filled completely.
    EXPECT_TRUE(ReadFileIntoBuffer(path, buffer, 3));
    EXPECT_FALSE(ReadFileIntoBuffer(path, buffer, 6));

    // Rewriting truncates.
    ASSERT_TRUE(WriteWholeFile(path, "xy", 2));
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "xy");
    // A null pointer is accepted with a length of zero and leaves an empty file.
    ASSERT_TRUE(WriteWholeFile(path, nullptr, 0));
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "");
}

TEST(WholeFiles, RelativePathsUseTheCurrentDirectory)
{
    ScratchFolder scratch;
    CurrentDirectoryScope scope(scratch.Path());
    ASSERT_TRUE(WriteWholeFile("rel.txt", "abc", 3));
    EXPECT_EQ(ReadWithStd(scratch.Join("rel.txt")), "abc");
    EXPECT_EQ(GetFileLength("rel.txt"), 3);
    EXPECT_TRUE(IsRegularFile("rel.txt"));
}

TEST(WholeFiles, AnythingButARegularFileIsRefused)
{
    ScratchFolder scratch;
    const std::string fifo = scratch.Join("pipe");
    // A plain open of a pipe for reading blocks until a writer appears, so a helper that did this
    // before checking the kind would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string targets[] = {scratch.Path(), fifo, scratch.Join("missing")};
    for (const std::string& target : targets)
    {
        SCOPED_TRACE(target);
        std::string text = "untouched";
        EXPECT_FALSE(ReadWholeFile(target, text));
        // A failed read leaves the caller's string as it was.
        EXPECT_EQ(text, "untouched");
        // Failure is reported as length 0, so the result alone cannot tell a missing file from an
        // empty one.
        EXPECT_EQ(GetFileLength(target), 0);
        char byte;
        EXPECT_FALSE(ReadFileIntoBuffer(target, &byte, 1));
    }
}

TEST(WholeFiles, WriteIntoAMissingFolderLogsTheOpenFailure)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("no/such/file.txt");
    LogCapture log;
    // Missing parent folders are not created; the open fails and logs once, with the path as
    // given.
    EXPECT_FALSE(WriteWholeFile(path, "x", 1));
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, std::string(kFailedToOpenFileAtPath) + path);
}

// --- Paths on disk ---

TEST(FileSystemQueries, KindsFollowSymbolicLinks)
{
    ScratchFolder scratch;
    const std::string file = scratch.WriteFile("f.txt", "x");
    fs::create_symlink(file, scratch.Join("file-link"));
    fs::create_directory_symlink(scratch.Path(), scratch.Join("dir-link"));
    EXPECT_TRUE(IsRegularFile(file));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_TRUE(IsDirectory(scratch.Path()));
    EXPECT_FALSE(IsRegularFile(scratch.Path()));
    // The answer is about the link's target, so a link to a file counts as a regular file and a
    // link to a folder as a directory.
    EXPECT_TRUE(IsRegularFile(scratch.Join("file-link")));
    EXPECT_TRUE(IsDirectory(scratch.Join("dir-link")));
    EXPECT_FALSE(IsRegularFile(scratch.Join("missing")));
    EXPECT_FALSE(IsDirectory(scratch.Join("missing")));
}

TEST(FileSystemQueries, ListDirectorySkipsHiddenNamesAndGivesFullPaths)
{
    ScratchFolder scratch;
    // The first four names are hidden by the rules above, which leaves two files and the subfolder
    // in the listing.
    for (const char* name : {".DS_Store", "CVS", "backup~", "x.TMP", "x.txt", "b.bin"})
        scratch.WriteFile(name, "");
    fs::create_directory(scratch.Join("sub"));

    // The entry already present must survive: results are added to the set, which is not cleared
    // first.
    std::set<std::string> listed = {"/already/there"};
    ASSERT_TRUE(ListDirectory(scratch.Path(), listed));
    const std::set<std::string> expected = {"/already/there", scratch.Join("b.bin"), scratch.Join("sub"),
                                            scratch.Join("x.txt")};
    EXPECT_EQ(listed, expected);

    std::set<std::string> none;
    EXPECT_FALSE(ListDirectory(scratch.Join("missing"), none));
    // A regular file cannot be listed; like the missing path, it fails and adds nothing.
    EXPECT_FALSE(ListDirectory(scratch.Join("x.txt"), none));
    EXPECT_TRUE(none.empty());
}

TEST(FileSystemQueries, RenamePathMovesAndReportsFailure)
{
    ScratchFolder scratch;
    const std::string from = scratch.WriteFile("from.txt", "moved");
    EXPECT_TRUE(RenamePath(from, scratch.Join("to.txt")));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(ReadWithStd(scratch.Join("to.txt")), "moved");
    // The first rename took the source away, so repeating it has nothing to move.
    EXPECT_FALSE(RenamePath(from, scratch.Join("again.txt")));
}

// --- Creating directories ---

TEST(CreateDirectory, IfMissingRefusesARegularFileAndLeavesItAlone)
{
    ScratchFolder scratch;
    const std::string file = scratch.WriteFile("taken", "keep");
    // The name exists but is not a directory, so success would mislead a caller about to put files
    // in it.
    EXPECT_FALSE(CreateDirectoryIfMissing(file));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(ReadWithStd(file), "keep");

    EXPECT_TRUE(CreateDirectoryIfMissing(scratch.Path()));
    const std::string fresh = scratch.Join("fresh");
    EXPECT_TRUE(CreateDirectoryIfMissing(fresh));
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_all | ((fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec) &
                                      ~fs::perms(umask(umask(0)))));
    // Creates one level only; a missing parent is a failure, unlike in the recursive variant
    // below.
    EXPECT_FALSE(CreateDirectoryIfMissing(scratch.Join("no/parent")));
}

TEST(CreateDirectory, RecursiveCreatesEachMissingLevel)
{
    ScratchFolder scratch;
    fs::create_directory(scratch.Join("a"));
    EXPECT_TRUE(CreateDirectoryRecursive(scratch.Join("a/b/c")));
    EXPECT_TRUE(fs::is_directory(scratch.Join("a/b")));
    EXPECT_TRUE(fs::is_directory(scratch.Join("a/b/c")));
    // Levels that already exist count as success, so the call can be repeated. A trailing slash
    // and the root directory are accepted too.
    EXPECT_TRUE(CreateDirectoryRecursive(scratch.Join("a/b/c")));
    EXPECT_TRUE(CreateDirectoryRecursive(scratch.Join("a/b/c/")));
    EXPECT_TRUE(CreateDirectoryRecursive("/"));

    CurrentDirectoryScope scope(scratch.Path());
    EXPECT_TRUE(CreateDirectoryRecursive("rel/x"));
    EXPECT_TRUE(fs::is_directory(scratch.Join("rel/x")));
}

TEST(CreateDirectory, RecursiveStopsAtARegularFileInTheWay)
{
    ScratchFolder scratch;
    scratch.WriteFile("file", "keep");
    EXPECT_FALSE(CreateDirectoryRecursive(scratch.Join("file")));
    // The levels above "file" exist, but nothing can be created beneath a regular file, so the
    // call fails and the file stays.
    EXPECT_FALSE(CreateDirectoryRecursive(scratch.Join("file/sub/deeper")));
    EXPECT_TRUE(fs::is_regular_file(scratch.Join("file")));
    // A relative path with no current directory and no "/" cannot be placed.
    EXPECT_FALSE(CreateDirectoryRecursive("nowhere"));
}

// --- Recursive delete ---

TEST(DeletePathRecursive, RemovesAWholeTree)
{
    ScratchFolder scratch;
    const std::string root = scratch.Join("tree");
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/empty");
    scratch.WriteFile("tree/top.txt", "1");
    // ListDirectory skips such names. Deletion has to see them, or the folder would not be empty
    // when its turn comes to be removed.
    scratch.WriteFile("tree/.hidden", "2");
    scratch.WriteFile("tree/a/b/c/deep.txt", "3");
    // A check that follows links would report nothing here and skip the entry, again leaving its
    // folder impossible to remove.
    fs::create_symlink(root + "/missing-target", root + "/a/dangling");

    EXPECT_TRUE(DeletePathRecursive(root + "/"));
    // symlink_status looks at the entry itself, so even a leftover dangling link would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::is_directory(scratch.Path()));

    const std::string file = scratch.WriteFile("single.txt", "x");
    EXPECT_TRUE(DeletePathRecursive(file));
    EXPECT_FALSE(fs::exists(file));
    // Deleting something that is already gone reports failure, not success.
    EXPECT_FALSE(DeletePathRecursive(file));
}

TEST(DeletePathRecursive, NeverFollowsASymbolicLinkOutOfTheTree)
{
    ScratchFolder scratch;
    const std::string outside = scratch.Join("outside");
    fs::create_directories(outside + "/inner");
    scratch.WriteFile("outside/keep.txt", "keep");
    scratch.WriteFile("outside/inner/keep2.txt", "keep");

    const std::string tree = scratch.Join("tree");
    fs::create_directories(tree + "/sub");
    // One link leads to a folder from inside the tree and the next to a file; both must be
    // unlinked without touching their targets.
    fs::create_directory_symlink(outside, tree + "/sub/to-outside");
    fs::create_symlink(outside + "/keep.txt", tree + "/file-link");

    EXPECT_TRUE(DeletePathRecursive(tree));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(ReadWithStd(outside + "/keep.txt"), "keep");
    EXPECT_EQ(ReadWithStd(outside + "/inner/keep2.txt"), "keep");

    // The path itself being a link (with or without a trailing slash) removes
    // the link only.
    for (const char* suffix : {"", "/"})
    {
        SCOPED_TRACE(suffix);
        const std::string link = scratch.Join("top-link");
        // The same link name is reused in the second round, which works because the first round
        // removed it.
        fs::create_directory_symlink(outside, link);
        // With a trailing slash the system resolves a link to its target directory, so the slash
        // has to be dropped before the entry is examined.
        EXPECT_TRUE(DeletePathRecursive(link + suffix));
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(ReadWithStd(outside + "/keep.txt"), "keep");
    }
}

TEST(DeletePathRecursive, RefusesPathsThatNameNoEntryOfTheirOwn)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Join("a/b"));
    scratch.WriteFile("a/keep.txt", "keep");
    // Makes folder "a" current, so that wrongly accepting one of the relative paths would destroy
    // the contents checked at the end.
    CurrentDirectoryScope scope(scratch.Join("a"));
    // An empty path resolves to the current directory, as do "." and "b/..", while "/" is the
    // root; each is refused before anything is deleted.
    for (const char* path : {"", ".", "b/..", "/"})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(DeletePathRecursive(path));
    }
    EXPECT_EQ(ReadWithStd(scratch.Join("a/keep.txt")), "keep");
    EXPECT_TRUE(fs::is_directory(scratch.Join("a/b")));
}

TEST(DeletePathRecursive, StopsAtTheFirstEntryItCannotRemove)
{
    ScratchFolder scratch;
    const std::string tree = scratch.Join("tree");
    fs::create_directories(tree + "/sub/deeper");
    scratch.WriteFile("tree/sub/deeper/inside.txt", "x");
    {
        // Enough descriptors for the top level and one listing, not for the
        // walk into sub/deeper.
        DescriptorLimit limit(2);
        EXPECT_FALSE(DeletePathRecursive(tree));
    }
    EXPECT_TRUE(fs::exists(tree + "/sub/deeper/inside.txt"));
    // With the limit lifted the same call finishes, so the failed attempt left a tree that can
    // still be removed.
    EXPECT_TRUE(DeletePathRecursive(tree));
    EXPECT_FALSE(fs::exists(tree));
}

// --- Locks ---

/// A child process that holds an exclusive flock on a file until told to go.
class LockingChild
{
public:
    // Returns once the child has reported its lock attempt, so no test needs to guess at timing.
    // The ready pipe carries that report to the parent; the release pipe later tells the child to
    // exit.
    explicit LockingChild(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            // Drop the ends the child does not use, or it would never see
            // end-of-file on the release pipe.
            close(ready[0]);
            close(release[1]);
            const int fd = open(path.c_str(), O_RDONLY);
            // Waits until the lock is granted, then reports 'L'; a failed open or lock gives 'E'.
            const char status = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
            (void)!write(ready[1], &status, 1);
            // Blocks until the parent closes its end, which keeps the process, its descriptor and
            // hence the lock alive.
            char go;
            (void)!read(release[0], &go, 1);
            // Skips the exit handlers and buffered output copied from the parent by fork, which
            // would otherwise run or be printed twice.
            _exit(0);
        }
        // The parent drops its own write end; otherwise, if the child died before reporting, the
        // read below would wait forever instead of seeing end-of-file.
        close(ready[1]);
        close(release[0]);
        m_Release = release[1];
        char status = 0;
        m_Locked = read(ready[0], &status, 1) == 1 && status == 'L';
        close(ready[0]);
    }
    ~LockingChild() { Finish(); }

    bool Locked() const { return m_Locked; }
    /// Lets the child exit (which drops its lock) and reaps it.
    void Finish()
    {
        // Covers a failed pipe or fork as well as a second call, such as the destructor's after an
        // explicit Finish.
        if (m_Pid <= 0)
            return;
        close(m_Release);  // end-of-file on the pipe is the signal
        // Waiting for the exit guarantees that the lock is gone when this returns, so callers can
        // test for that at once.
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Release = -1;
    bool m_Locked = false;
};

TEST(IsPathLocked, SeesALockHeldByAnotherProcess)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Join("tree/deep"));
    const std::string file = scratch.WriteFile("tree/deep/locked.bin", "x");
    scratch.WriteFile("tree/free.bin", "y");
    EXPECT_FALSE(IsPathLocked(file));
    EXPECT_FALSE(IsPathLocked(scratch.Join("tree")));

    // The child would block here if the earlier checks had left a lock of their own on the file.
    LockingChild child(file);
    ASSERT_TRUE(child.Locked());
    EXPECT_TRUE(IsPathLocked(file));
    // A folder counts as locked when a file at any depth below it is; here the locked file lies
    // two levels down.
    EXPECT_TRUE(IsPathLocked(scratch.Join("tree")));
    EXPECT_FALSE(IsPathLocked(scratch.Join("tree/free.bin")));

    child.Finish();
    EXPECT_FALSE(IsPathLocked(file));
    EXPECT_FALSE(IsPathLocked(scratch.Join("tree")));
    // A path that does not exist counts as unlocked.
    EXPECT_FALSE(IsPathLocked(scratch.Join("missing")));
}

TEST(IsPathLocked, DoesNotDescendIntoSymlinkedDirectories)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Join("outside"));
    const std::string lockedFile = scratch.WriteFile("outside/locked.bin", "x");
    const std::string tree = scratch.Join("tree");
    fs::create_directories(tree);
    fs::create_directory_symlink(scratch.Join("outside"), tree + "/to-outside");
    fs::create_directory_symlink(tree, tree + "/loop");  // would recurse forever if followed

    // An open of our own is a separate open file description, so its lock
    // competes just as another process's would.
    const int fd = open(lockedFile.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(IsPathLocked(lockedFile));
    // The link leads to the folder with the locked file, but only the tree's own entries are
    // examined.
    EXPECT_FALSE(IsPathLocked(tree));
    // Closing the only descriptor of this open file description also drops its lock.
    close(fd);
}

TEST(IsPathLocked, AFileThatCannotBeOpenedCountsAsLocked)
{
    ScratchFolder scratch;
    const std::string file = scratch.WriteFile("busy.bin", "x");
    LogCapture log;
    {
        // With no spare descriptors the file cannot be opened to test its lock, even though nobody
        // holds one.
        DescriptorLimit limit(0);
        EXPECT_TRUE(IsPathLocked(file));
    }
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, std::string(kFailedToOpenFileAtPath) + file);
    // The limit is back to normal here, so the earlier answer came from the failed open and not
    // from a lock.
    EXPECT_FALSE(IsPathLocked(file));
}
}  // namespace
