// The entry point of a portable free-standing show: a static program followed by the player's
// runtime (compressed) and then the show's container. It unpacks the runtime into the per-user
// cache (or, where there is none, a private folder removed afterwards), checks it, and starts
// the bundled player through the bundled dynamic loader with the bundled libraries only.
//
// File layout: [this program][runtime payload][footer] P [container]. The word at byte 48 is P,
// the container's offset, as in every free-standing show; the footer ends at P.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

// main compares exactly these eight characters; the string's terminating zero is not part of the
// footer.
#define FOOTER_MAGIC "LMVURT01"
#define KEY_LENGTH 32
// Runtimes kept in the cache besides the one starting: older ones are removed.
#define CACHE_KEEP 2

// The file's bytes are read straight into this struct, so the order and width of its fields are
// the file format: 8 + 8 + 8 + 32 = 56 bytes, with no padding. The numbers are taken in the
// machine's own byte order, and key has no terminating zero.
struct Footer
{
    char magic[8];
    uint64_t payloadOffset;
    uint64_t payloadSize;
    char key[KEY_LENGTH]; // hex digits of the payload's SHA-256, its first 128 bits
};

static const char *programName = "lumivue";

// Ends the process with status 127 and does not return; callers rely on that and go on as if their
// test had passed. In the forked child it ends only the child, whose 127 main then passes on.
static void fail(const char *what, const char *detail)
{
    if (detail)
        fprintf(stderr, "%s: %s: %s\n", programName, what, detail);
    else
        fprintf(stderr, "%s: %s\n", programName, what);
    exit(127);
}

// pread leaves the descriptor's position alone, so header, footer and payload can be read in any
// order through one descriptor. Getting fewer bytes than asked for, as at the end of the file, is
// a failure.
static int readAt(int fd, void *buffer, size_t size, off_t at)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, (char *)buffer + done, size - done, at + (off_t)done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        done += (size_t)got;
    }
    return 0;
}

// A short write is continued with the rest of the data. A return of zero counts as failure, so the
// loop cannot spin without progress.
static int writeAll(int fd, const void *data, size_t size)
{
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return -1;
        data = (const char *)data + put;
        size -= (size_t)put;
    }
    return 0;
}

// The key becomes a folder name in the cache, so this test also keeps slashes and dots out of it.
// pruneCache uses it too, to tell runtimes from other entries.
static int isKey(const char *name)
{
    if (strlen(name) != KEY_LENGTH)
        return 0;
    for (const char *c = name; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return 0;
    return 1;
}

// Removes a tree of ours: never follows a link, stays on the folder it was given.
static void removeTree(int parent, const char *name)
{
    // For a plain file or a link this open fails, and so does the AT_REMOVEDIR at the end; the
    // entry is then left to the unlinkat in the calling loop.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        // From here the directory stream owns fd and closedir closes it; it is closed by hand only
        // when fdopendir fails.
        DIR *dir = fdopendir(fd);
        if (dir) {
            struct dirent *entry;
            while ((entry = readdir(dir)) != NULL) {
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                // Some file systems do not report a type, so DT_UNKNOWN is tried as a folder
                // first. When the folder is gone after that, the unlinkat below fails and its
                // result is ignored.
                if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
                    removeTree(dirfd(dir), entry->d_name);
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
            closedir(dir);
        } else {
            close(fd);
        }
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// --- The payload: a zstd stream of entries, the first of them the manifest. ---
// Entry: type ('d' folder, 'f' file, 'l' link), name length (16 bits), name, mode (32 bits),
// size (64 bits), then the file's bytes or the link's target. Numbers are little-endian.

struct Stream
{
    int fd;
    // File offsets: the compressed bytes from next up to end have not been read yet.
    off_t next;
    off_t end;
    ZSTD_DCtx *context;
    ZSTD_inBuffer in;
    char inData[1 << 17];
    char outData[1 << 18];
    // The bytes of outData from outPos up to outSize are decompressed but not yet taken; equal
    // values mean there are none.
    size_t outPos;
    size_t outSize;
    int finished;
};

// Replaces used-up output with the next decompressed bytes. It returns 0 only with at least one
// byte ready, so take gets further after each call; the end of the payload and an error both give
// -1.
static int refill(struct Stream *s)
{
    if (s->finished)
        return -1;
    for (;;) {
        // Input is read only once the last piece is used up, and never past end, so the footer and
        // the container behind the payload do not reach the decompressor.
        if (s->in.pos == s->in.size && s->next < s->end) {
            size_t want = sizeof s->inData;
            if ((off_t)want > s->end - s->next)
                want = (size_t)(s->end - s->next);
            if (readAt(s->fd, s->inData, want, s->next) != 0)
                return -1;
            s->next += (off_t)want;
            s->in.src = s->inData;
            s->in.size = want;
            s->in.pos = 0;
        }
        ZSTD_outBuffer out = {s->outData, sizeof s->outData, 0};
        // This is called even with no input left, because the decoder may still hold output that
        // did not fit in the 256 KiB buffer. A result of 0 means a frame is complete and fully
        // flushed.
        size_t left = ZSTD_decompressStream(s->context, &out, &s->in);
        if (ZSTD_isError(left))
            return -1;
        s->outPos = 0;
        s->outSize = out.pos;
        if (left == 0 && s->in.pos == s->in.size && s->next >= s->end)
            s->finished = out.pos == 0;
        if (out.pos > 0)
            return 0;
        if (s->in.pos == s->in.size && s->next >= s->end)
            return -1;
    }
}

// Gathers exactly size bytes over as many refills as it takes. After a failure the target may be
// partly filled; a null target skips the bytes.
static int take(struct Stream *s, void *to, size_t size)
{
    while (size > 0) {
        if (s->outPos == s->outSize && refill(s) != 0)
            return -1;
        size_t n = s->outSize - s->outPos;
        if (n > size)
            n = size;
        if (to) {
            memcpy(to, s->outData + s->outPos, n);
            to = (char *)to + n;
        }
        s->outPos += n;
        size -= n;
    }
    return 0;
}

// Asked between entries: it may refill the output but takes nothing from it. It is also true when
// reading or decompressing fails, so the end it reports still has to be confirmed by the manifest
// check.
static int atEnd(struct Stream *s)
{
    return s->outPos == s->outSize && refill(s) != 0;
}

// Starts with the last byte, the highest one. The bytes 2C 01 with count 2 give 0x01 first, then
// 0x01 << 8 | 0x2C = 300.
static uint64_t little(const unsigned char *bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Accepts relative names without a ".." part, looking at each piece between slashes: "lib/../x"
// and ".." are refused, while "..x" and "a..b" pass.
static int safeName(const char *name)
{
    if (name[0] == '\0' || name[0] == '/')
        return 0;
    for (const char *part = name; part;) {
        if (strncmp(part, "..", 2) == 0 && (part[2] == '/' || part[2] == '\0'))
            return 0;
        part = strchr(part, '/');
        if (part)
            ++part;
    }
    return 1;
}

// Unpacks the payload into the folder 'root' (open as rootFd). Returns 0 on success.
static int unpack(int self, const struct Footer *footer, int rootFd)
{
    // The zeroed fields matter: in.pos equals in.size and outPos equals outSize, so the first take
    // or atEnd starts by reading input. The struct holds 384 KiB of buffers, which is why it is on
    // the heap.
    struct Stream *s = calloc(1, sizeof *s);
    if (!s)
        return -1;
    s->fd = self;
    s->next = (off_t)footer->payloadOffset;
    s->end = (off_t)(footer->payloadOffset + footer->payloadSize);
    s->context = ZSTD_createDCtx();
    int result = -1;
    char *buffer = malloc(1 << 20);
    if (!s->context || !buffer)
        goto done;
    for (;;) {
        // Only a stop at an entry boundary gives success. It does not show that all entries came,
        // so both callers check the folder against its manifest next.
        if (atEnd(s)) {
            result = 0;
            break;
        }
        unsigned char head[3];
        if (take(s, head, 3) != 0)
            break;
        char name[PATH_MAX];
        size_t length = (size_t)little(head + 1, 2);
        // A length equal to the buffer size is refused as well, to leave room for the terminating
        // zero.
        if (length == 0 || length >= sizeof name || take(s, name, length) != 0)
            break;
        name[length] = '\0';
        unsigned char numbers[12];
        if (take(s, numbers, 12) != 0 || !safeName(name))
            break;
        // The mask drops write access for group and others, which verify and stamp would reject,
        // along with any set-user-ID bits. For example 0664 becomes 0644.
        mode_t mode = (mode_t)little(numbers, 4) & 0755;
        uint64_t size = little(numbers + 4, 8);
        if (head[0] == 'd') {
            // Folders get 0700 whatever mode is stored, and one that exists already is accepted.
            // Missing parents are not made, so a folder's entry has to come before its contents.
            if (mkdirat(rootFd, name, 0700) != 0 && errno != EEXIST)
                break;
        } else if (head[0] == 'l') {
            char target[PATH_MAX];
            if (size >= sizeof target || take(s, target, (size_t)size) != 0)
                break;
            target[size] = '\0';
            // An absolute target or one with ".." anywhere in it is refused, even where the dots
            // are part of a name such as "a..b".
            if (target[0] == '/' || strstr(target, "..") || symlinkat(target, rootFd, name) != 0)
                break;
        } else if (head[0] == 'f') {
            // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
            // The owner's read bit is added because the files are read back for the check.
            int fd = openat(rootFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode | 0400);
            if (fd < 0)
                break;
            int ok = 1;
            // Copies in pieces of at most 1 MiB: a file of 2.5 MiB takes three rounds. An empty
            // file skips the loop and is still created.
            while (size > 0 && ok) {
                size_t n = size > (1 << 20) ? (1 << 20) : (size_t)size;
                ok = take(s, buffer, n) == 0 && writeAll(fd, buffer, n) == 0;
                size -= n;
            }
            if (close(fd) != 0 || !ok)
                break;
        } else {
            break;
        }
    }
// Reached from every exit after the first allocation; the two free functions accept the null
// pointers left by a failed one.
done:
    free(buffer);
    ZSTD_freeDCtx(s->context);
    free(s);
    return result;
}

// Checks an unpacked runtime against its manifest: every file there, a regular file of this
// user that no one else may write, of the size and CRC-32 the manifest gives.
static int verify(int rootFd)
{
    int fd = openat(rootFd, ".manifest", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // On success the FILE owns fd, and fclose closes both.
    FILE *manifest = fdopen(fd, "r");
    if (!manifest) {
        close(fd);
        return -1;
    }
    int result = 0;
    int files = 0;
    char line[PATH_MAX + 64];
    unsigned char *buffer = malloc(1 << 20);
    while (result == 0 && buffer && fgets(line, sizeof line, manifest)) {
        unsigned long crc = 0;
        unsigned long long size = 0;
        int used = 0;
        // sscanf does not count %n in its result, so used is tested separately. In "1a2b3c4d 1024
        // lib/a.so" it becomes 9 + 5 = 14, the position where the name begins; names may therefore
        // contain spaces.
        if (sscanf(line, "%lx %llu %n", &crc, &size, &used) != 2 || used == 0) {
            result = -1;
            break;
        }
        char *name = line + used;
        name[strcspn(name, "\n")] = '\0';
        int file = safeName(name) ? openat(rootFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        struct stat st;
        // The type, owner, mode and size are compared first, so that a file failing one of them is
        // not read for its checksum.
        if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()
            || (st.st_mode & 022) || (unsigned long long)st.st_size != size) {
            result = -1;
        } else {
            uLong sum = crc32(0L, Z_NULL, 0);
            ssize_t got;
            while ((got = read(file, buffer, 1 << 20)) > 0)
                sum = crc32(sum, buffer, (uInt)got);
            if (got < 0 || sum != crc)
                result = -1;
        }
        if (file >= 0)
            close(file);
        ++files;
    }
    // A manifest without any line is a failure, not a runtime with nothing to check.
    if (ferror(manifest) || files == 0 || !buffer)
        result = -1;
    free(buffer);
    fclose(manifest);
    return result;
}

// After a full check, the stamp ".verified" records each file's inode, change time and size.
// Any write to a file, or a change of its mode, gives it a new change time, which no program
// can set back; so a later start that finds every file as recorded skips reading them again.
static int stamp(int rootFd, int check)
{
    // With check set, the current state is compared with ".verified" line by line; otherwise it is
    // written there. Both modes build their lines in the same loop, so the order and format cannot
    // drift apart.
    int fd = openat(rootFd, ".manifest", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    FILE *manifest = fd >= 0 ? fdopen(fd, "r") : NULL;
    if (!manifest) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    FILE *recorded = NULL;
    int out = -1;
    if (check) {
        int in = openat(rootFd, ".verified", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // The record itself has to be a regular file of this user without write access for others,
        // or it is treated as absent.
        if (in >= 0 && (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()
                        || (st.st_mode & 022))) {
            close(in);
            in = -1;
        }
        recorded = in >= 0 ? fdopen(in, "r") : NULL;
        if (!recorded) {
            if (in >= 0)
                close(in);
            fclose(manifest);
            return -1;
        }
    } else {
        // Written under another name and renamed at the end, so ".verified" appears complete or
        // not at all. O_TRUNC clears what an interrupted start may have left.
        out = openat(rootFd, ".verified.new", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     0600);
        if (out < 0) {
            fclose(manifest);
            return -1;
        }
    }
    int result = 0;
    char line[PATH_MAX + 64];
    char expected[PATH_MAX + 128];
    int first = 1;
    while (result == 0) {
        const char *name;
        if (first) {
            // The manifest does not list itself, so its own state goes in as the first line; an
            // edited manifest then voids the stamp.
            name = ".manifest";
            first = 0;
        } else {
            if (!fgets(line, sizeof line, manifest))
                break;
            int used = 0;
            unsigned long crc;
            unsigned long long size;
            if (sscanf(line, "%lx %llu %n", &crc, &size, &used) != 2 || used == 0) {
                result = -1;
                break;
            }
            name = line + used;
            line[strcspn(line, "\n")] = '\0';
        }
        struct stat st;
        if (!safeName(name) || fstatat(rootFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022)) {
            result = -1;
            break;
        }
        int length = snprintf(expected, sizeof expected, "%llu %lld %ld %lld %s\n",
                              (unsigned long long)st.st_ino, (long long)st.st_ctim.tv_sec,
                              (long)st.st_ctim.tv_nsec, (long long)st.st_size, name);
        // snprintf returns the length it needed, so a value as large as the buffer means the line
        // was cut off.
        if (length <= 0 || length >= (int)sizeof expected) {
            result = -1;
        } else if (check) {
            char have[PATH_MAX + 128];
            if (!fgets(have, sizeof have, recorded) || strcmp(have, expected) != 0)
                result = -1;
        } else if (writeAll(out, expected, (size_t)length) != 0) {
            result = -1;
        }
    }
    if (ferror(manifest))
        result = -1;
    if (check) {
        char extra[8];
        // A record with more lines than the manifest accounts for does not match either.
        if (fgets(extra, sizeof extra, recorded))
            result = -1;
        fclose(recorded);
    } else {
        if (close(out) != 0)
            result = -1;
        if (result == 0 && renameat(rootFd, ".verified.new", rootFd, ".verified") != 0)
            result = -1;
    }
    fclose(manifest);
    return result;
}

// A runtime fit to start: as stamped after its last full check, or fully checked (and stamped).
static int checked(int rootFd)
{
    // The order keeps a normal start quick: the stamp needs one fstatat per file, while verify
    // reads every byte.
    if (stamp(rootFd, 1) == 0)
        return 0;
    if (verify(rootFd) != 0)
        return -1;
    // The result is ignored on purpose: without a stamp the runtime is still usable, and the next
    // start just does the full check again.
    stamp(rootFd, 0);
    return 0;
}

// A folder of this user that no one else may write, made when missing.
static int ownFolder(const char *path)
{
    // An existing path is no error here, as the test below decides. lstat looks at a link itself,
    // so a link to a folder is refused.
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return -1;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022))
        return -1;
    return 0;
}

// The cache folder of runtimes: $XDG_CACHE_HOME/lumivue/runtime or ~/.cache/lumivue/runtime.
static int cacheFolder(char *path, size_t size)
{
    const char *base = getenv("XDG_CACHE_HOME");
    char parent[PATH_MAX];
    // A relative XDG_CACHE_HOME is ignored and the home folder used instead.
    if (base && base[0] == '/') {
        if (snprintf(parent, sizeof parent, "%s", base) >= (int)sizeof parent)
            return -1;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/')
            return -1;
        if (snprintf(parent, sizeof parent, "%s/.cache", home) >= (int)sizeof parent)
            return -1;
    }
    // Only this last level is made, and its owner and mode are not tested, since other programs
    // share it. The two folders below it go through ownFolder.
    if (mkdir(parent, 0700) != 0 && errno != EEXIST)
        return -1;
    char lumivue[PATH_MAX];
    if (snprintf(lumivue, sizeof lumivue, "%s/lumivue", parent) >= (int)sizeof lumivue
        || ownFolder(lumivue) != 0)
        return -1;
    if (snprintf(path, size, "%s/runtime", lumivue) >= (int)size || ownFolder(path) != 0)
        return -1;
    return 0;
}

// Keeps the cache bounded: of the other runtimes, only the CACHE_KEEP - 1 used last stay.
static void pruneCache(int cacheFd, const char *current)
{
    struct Kept
    {
        char name[KEY_LENGTH + 1];
        time_t used;
    } kept[64];
    int count = 0;
    // The stream gets a duplicate because closedir closes its descriptor, while cacheFd is needed
    // for the removals and by the caller.
    DIR *dir = fdopendir(dup(cacheFd));
    if (!dir)
        return;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat st;
        int ours = isKey(entry->d_name) && strcmp(entry->d_name, current) != 0;
        if (strncmp(entry->d_name, ".new-", 5) == 0) {
            // An unpacking that was cut short: removed when no start still holds its lock.
            int fd = openat(cacheFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
                removeTree(cacheFd, entry->d_name);
            if (fd >= 0)
                close(fd);
            continue;
        }
        if (!ours || fstatat(cacheFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        // Runtimes beyond the first 64 found are left alone in this run.
        if (count < 64) {
            snprintf(kept[count].name, sizeof kept[count].name, "%s", entry->d_name);
            kept[count].used = st.st_mtime;
            ++count;
        }
    }
    closedir(dir);
    // Each round takes the most recently used runtime off the list, which spares it, and fills the
    // gap with the last entry. With times 100, 300, 200 the 300 is spared, and the loop below
    // removes 100 and 200.
    for (int keep = 0; keep < CACHE_KEEP - 1 && count > 0; ++keep) {
        int newest = 0;
        for (int i = 1; i < count; ++i)
            if (kept[i].used > kept[newest].used)
                newest = i;
        kept[newest] = kept[--count];
    }
    for (int i = 0; i < count; ++i)
        removeTree(cacheFd, kept[i].name);
}

// The runtime in the cache, unpacked when missing. Returns 0 with its path in 'root'.
static int cachedRuntime(int self, const struct Footer *footer, const char *key, char *root,
                         size_t size)
{
    char cache[PATH_MAX];
    if (cacheFolder(cache, sizeof cache) != 0)
        return -1;
    int cacheFd = open(cache, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cacheFd < 0)
        return -1;
    if (snprintf(root, size, "%s/%s", cache, key) >= (int)size) {
        close(cacheFd);
        return -1;
    }
    int result = -1;
    int fd = openat(cacheFd, key, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        result = checked(fd);
        close(fd);
        if (result != 0)
            removeTree(cacheFd, key); // damaged or changed: unpacked afresh below
    }
    if (result != 0) {
        char temp[PATH_MAX];
        if (snprintf(temp, sizeof temp, "%s/.new-XXXXXX", cache) < (int)sizeof temp
            && mkdtemp(temp)) {
            // The lock is held from before unpacking until tempFd is closed, so that pruneCache in
            // another start leaves this folder alone.
            int tempFd = open(temp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (tempFd >= 0 && flock(tempFd, LOCK_EX) == 0 && unpack(self, footer, tempFd) == 0
                && checked(tempFd) == 0) {
                const char *base = strrchr(temp, '/') + 1;
                // The folder gets its final name only when complete and checked. Renaming it
                // leaves the inodes and change times of the files inside as they were, so the
                // stamp just written stays valid. The rename fails if a filled folder of that name
                // exists.
                if (renameat(cacheFd, base, cacheFd, key) == 0) {
                    result = 0;
                } else {
                    // Another start unpacked it at the same time: use that one once checked.
                    removeTree(cacheFd, base);
                    int other = openat(cacheFd, key, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                    result = other >= 0 ? checked(other) : -1;
                    if (other >= 0)
                        close(other);
                }
            } else {
                removeTree(cacheFd, strrchr(temp, '/') + 1);
            }
            if (tempFd >= 0)
                close(tempFd);
        }
    }
    // The folder's time is what pruneCache sorts by in later starts. Setting it does not disturb
    // the stamp, which covers the manifest and its files but no folders.
    if (result == 0) {
        utimensat(cacheFd, key, NULL, AT_SYMLINK_NOFOLLOW); // the time it was used last
        pruneCache(cacheFd, key);
    }
    close(cacheFd);
    return result;
}

// Shared by main and the signal handler; it stays 0 until fork has returned in the parent.
static pid_t child = 0;

static void forward(int signal)
{
    // The test matters because kill with 0 would signal the whole process group, and with -1, a
    // failed fork, every process it may reach.
    if (child > 0)
        kill(child, signal);
}

// Does not return: execv replaces the process, or fail ends it.
static void start(const char *root, const char *self, int argc, char **argv)
{
    char loader[PATH_MAX], libraries[PATH_MAX], audit[PATH_MAX], player[PATH_MAX];
    char fonts[PATH_MAX], plugins[PATH_MAX];
    snprintf(loader, sizeof loader, "%s/lib/ld-linux-x86-64.so.2", root);
    snprintf(libraries, sizeof libraries, "%s/lib", root);
    snprintf(audit, sizeof audit, "%s/lib/lumivue-audit.so", root);
    snprintf(player, sizeof player, "%s/bin/lumivue", root);
    snprintf(fonts, sizeof fonts, "%s/fontconfig/fonts.conf", root);
    snprintf(plugins, sizeof plugins, "%s/plugins", root);
    // Nothing of the host's is preloaded or searched; the player finds its show by this name.
    unsetenv("LD_PRELOAD");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("LD_AUDIT");
    unsetenv("QT_PLUGIN_PATH");
    unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    setenv("LUMIVUE_ATTACHED_SHOW", self, 1);
    setenv("FONTCONFIG_FILE", fonts, 1);
    setenv("QT_PLUGIN_PATH", plugins, 1);
    // Nine fixed arguments, argc - 1 passed on and the closing null make argc + 9, so argc + 12
    // leaves room to spare. Adding more than three options needs a larger number here.
    char **args = calloc((size_t)argc + 12, sizeof *args);
    if (!args)
        fail("out of memory", NULL);
    int n = 0;
    args[n++] = loader;
    args[n++] = "--library-path";
    args[n++] = libraries;
    args[n++] = "--inhibit-cache";
    args[n++] = "--audit";
    args[n++] = audit;
    args[n++] = "--argv0";
    args[n++] = argv[0];
    args[n++] = player;
    for (int i = 1; i < argc; ++i)
        args[n++] = argv[i];
    args[n] = NULL;
    execv(loader, args);
    fail("cannot start the player", strerror(errno));
}

int main(int argc, char **argv)
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        fail("cannot find the program file", strerror(errno));
    self[length] = '\0';
    const char *slash = strrchr(self, '/');
    programName = slash ? slash + 1 : self;

    int fd = open(self, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open the program file", strerror(errno));
    unsigned char word[4];
    struct Footer footer;
    if (readAt(fd, word, 4, 48) != 0)
        fail("the program file is damaged", NULL);
    // The word is read as a signed 32-bit number: FF FF FF FF becomes -1 and fails the test below,
    // as does any offset under 56, which leaves no room for a footer.
    int64_t offset = (int32_t)little(word, 4);
    if (offset < (int64_t)sizeof footer || readAt(fd, &footer, sizeof footer, offset - (off_t)sizeof footer) != 0
        || memcmp(footer.magic, FOOTER_MAGIC, 8) != 0
        || footer.payloadOffset + footer.payloadSize + sizeof footer != (uint64_t)offset)
        fail("the program file carries no runtime", NULL);
    char key[KEY_LENGTH + 1];
    memcpy(key, footer.key, KEY_LENGTH);
    key[KEY_LENGTH] = '\0';
    if (!isKey(key))
        fail("the program file carries no runtime", NULL);

    char root[PATH_MAX];
    // On success start does not come back, so everything below serves the case without a cache.
    if (cachedRuntime(fd, &footer, key, root, sizeof root) == 0) {
        close(fd);
        start(root, self, argc, argv);
    }

    // No usable cache: a private folder for this run, removed when the player has ended.
    const char *temp = getenv("TMPDIR");
    if (!temp || temp[0] != '/' || access(temp, W_OK) != 0)
        temp = "/tmp";
    if (snprintf(root, sizeof root, "%s/lumivue-runtime.XXXXXX", temp) >= (int)sizeof root
        || !mkdtemp(root))
        fail("cannot create a folder for the runtime", strerror(errno));
    int rootFd = open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0 || unpack(fd, &footer, rootFd) != 0 || verify(rootFd) != 0) {
        // Splits the path for removeTree, which needs an open parent and a name:
        // "/tmp/lumivue-runtime.a1b2c3" becomes "/tmp" and "lumivue-runtime.a1b2c3".
        char *base = strrchr(root, '/');
        *base = '\0';
        int parent = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        removeTree(parent, base + 1);
        fail("cannot unpack the runtime (is the temporary folder full?)", NULL);
    }
    close(rootFd);
    close(fd);
    // The handlers are set before the fork so that a signal to this process does not end it and
    // leave the folder behind. In the child, exec sets them back to the default.
    signal(SIGINT, forward);
    signal(SIGTERM, forward);
    signal(SIGHUP, forward);
    // Unlike a start from the cache, this process has to outlive the player to remove the folder.
    child = fork();
    if (child == 0)
        start(root, self, argc, argv);
    int status = 0;
    // An interrupted wait is repeated; going on would remove the runtime while the player still
    // uses it.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char *base = strrchr(root, '/');
    *base = '\0';
    int parent = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeTree(parent, base + 1);
    if (child < 0)
        fail("cannot start the player", strerror(errno));
    // A player ended by a signal is reported the way shells do it: SIGTERM, number 15, gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
