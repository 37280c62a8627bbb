/* patchsheet-floor LISTING OUTPUT.xlsx
 * patchsheet-floor --extract-only LISTING
 *
 * The practical floor for the pipeline: read the listing whole, find each
 * patch's first and fourth values with memmem/memchr, and write them with
 * libxlsxwriter in constant-memory mode. It knows nothing of the reduction's
 * rules; it gives the same cells only for listings laid out as the generator
 * writes them (the blank after a value belongs to the value, as in the
 * reduction's pieces). */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

static const char kPatch[] = "<Patch name=\"";

static char* readWhole(const char* path, size_t* size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        perror(path);
        return NULL;
    }
    char* text = malloc((size_t)st.st_size + 1);
    size_t done = 0;
    while (text && done < (size_t)st.st_size) {
        ssize_t n = read(fd, text + done, (size_t)st.st_size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            perror(path);
            free(text);
            text = NULL;
            break;
        }
        done += (size_t)n;
    }
    close(fd);
    *size = done;
    return text;
}

/* The quoted value at or after `from`: [*open, *close) with *close at its
 * closing quote; 0 when the text ends first. */
static int nextValue(const char* from, const char* end, const char** open, const char** close)
{
    const char* q = memchr(from, '"', (size_t)(end - from));
    if (!q)
        return 0;
    *open = q + 1;
    *close = memchr(*open, '"', (size_t)(end - *open));
    return *close != NULL;
}

/* A value as a NUL-terminated cell text, with the blank that follows its
 * closing quote, as the reduction's pieces keep it. */
static const char* cellText(char* cell, size_t room, const char* open, const char* close,
                            const char* end)
{
    size_t n = (size_t)(close - open);
    n = n < room - 2 ? n : room - 2;
    memcpy(cell, open, n);
    if (close + 1 < end && close[1] == ' ')
        cell[n++] = ' ';
    cell[n] = '\0';
    return cell;
}

int main(int argc, char* argv[])
{
    int extractOnly = argc == 3 && strcmp(argv[1], "--extract-only") == 0;
    if (argc != 3) {
        fprintf(stderr, "usage: %s LISTING OUTPUT.xlsx | --extract-only LISTING\n", argv[0]);
        return 2;
    }
    size_t size = 0;
    char* text = readWhole(extractOnly ? argv[2] : argv[1], &size);
    if (!text)
        return 1;

    lxw_workbook* book = NULL;
    lxw_worksheet* sheet = NULL;
    if (!extractOnly) {
        /* Row files beside the output, as the built-in application keeps them. */
        static char folder[4096];
        snprintf(folder, sizeof folder, "%s", argv[2]);
        char* slash = strrchr(folder, '/');
        if (slash)
            *slash = '\0';
        else
            snprintf(folder, sizeof folder, ".");
        lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = folder};
        book = workbook_new_opt(argv[2], &options);
        sheet = book ? workbook_add_worksheet(book, NULL) : NULL;
        if (!sheet) {
            fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[2]);
            return 1;
        }
    }

    const char* end = text + size;
    const char* at = text;
    char cell[4096];
    lxw_row_t row = 0;
    size_t checksum = 0;
    while ((at = memmem(at, (size_t)(end - at), kPatch, sizeof kPatch - 1)) != NULL) {
        const char* left = at + sizeof kPatch - 1;
        const char* leftClose = memchr(left, '"', (size_t)(end - left));
        /* The fourth value: skip guid and guid_bulletin, take bulletin. */
        const char *right = NULL, *rightClose = leftClose;
        int found = leftClose != NULL;
        for (int i = 0; found && i < 3; ++i)
            found = nextValue(rightClose + 1, end, &right, &rightClose);
        if (!found)
            break;
        if (extractOnly) {
            checksum += (size_t)(leftClose - left) + (size_t)(rightClose - right);
        } else {
            worksheet_write_string(sheet, row, 0, cellText(cell, sizeof cell, left, leftClose, end),
                                   NULL);
            worksheet_write_string(sheet, row, 1,
                                   cellText(cell, sizeof cell, right, rightClose, end), NULL);
        }
        ++row;
        at = rightClose;
    }
    free(text);
    if (extractOnly) {
        printf("%u rows, %zu characters\n", (unsigned)row, checksum);
        return 0;
    }
    lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        fprintf(stderr, "%s: %s\n", argv[0], lxw_strerror(error));
        return 1;
    }
    return 0;
}
