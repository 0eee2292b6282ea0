/*
 * Parses the kernel's text listing of input devices into hk_input_device records and sorts each
 * record into keyboard, pointer with keys, or other. hk_devices_read loads the whole file into one
 * buffer and passes it to hk_devices_parse. That function splits the buffer into lines, opens a
 * new record at each "I:" line, and lets parseLine fill in the name, the event number and the
 * capability bitmaps. hk_device_classify then reads those bitmaps through testBit.
 */
#include "evdev_devices.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Bits at or past count read as 0, so a bit number beyond a bitmap's size never indexes outside
   the array. With 64-bit longs, bit 70 is bit 6 of bits[1]. */
static int testBit(const unsigned long *bits, int count, int bit)
{
    if (bit < 0 || bit >= count)
        return 0;
    return (bits[bit / HK_BITS_PER_LONG] >> (bit % HK_BITS_PER_LONG)) & 1UL;
}

/* The range is inclusive at both ends, and the loop stops at the first set bit. */
static int anyBit(const unsigned long *bits, int count, int from, int to)
{
    for (int bit = from; bit <= to; ++bit) {
        if (testBit(bits, count, bit))
            return 1;
    }
    return 0;
}

hk_device_kind hk_device_classify(const hk_input_device *device)
{
    /* A device without the EV_KEY event type has no keys at all, so its key bitmap is not
       consulted. */
    if (!testBit(device->ev, EV_CNT, EV_KEY))
        return HK_DEVICE_OTHER;
    /* Keyboard keys, including power, sleep and media keys, but not the button ranges of mice,
     * joysticks, tablets and touchscreens (BTN_MISC to BTN_GEAR_UP, BTN_DPAD_*, BTN_TRIGGER_HAPPY*). */
    const int keys = anyBit(device->key, KEY_CNT, KEY_ESC, BTN_MISC - 1) ||
                     anyBit(device->key, KEY_CNT, KEY_OK, BTN_DPAD_UP - 1) ||
                     anyBit(device->key, KEY_CNT, KEY_ALS_TOGGLE, BTN_TRIGGER_HAPPY - 1);
    if (!keys)
        return HK_DEVICE_OTHER;
    /* Each kind of motion needs both an X and a Y axis, so a device with only one of them is not
       taken as a pointer. */
    const int relative = testBit(device->ev, EV_CNT, EV_REL) && testBit(device->rel, REL_CNT, REL_X) &&
                         testBit(device->rel, REL_CNT, REL_Y);
    const int absolute =
        testBit(device->ev, EV_CNT, EV_ABS) &&
        ((testBit(device->abs, ABS_CNT, ABS_X) && testBit(device->abs, ABS_CNT, ABS_Y)) ||
         (testBit(device->abs, ABS_CNT, ABS_MT_POSITION_X) && testBit(device->abs, ABS_CNT, ABS_MT_POSITION_Y)));
    return relative || absolute ? HK_DEVICE_POINTER_WITH_KEYS : HK_DEVICE_KEYBOARD;
}

/* A bitmap as the kernel prints it: hexadecimal longs separated by spaces, the most significant
 * first. Longs beyond the bitmap's size are ignored. */
static void parseBitmap(const char *text, unsigned long *bits, int longs)
{
    /* At most 64 words are read, and anything after them on the line is dropped. */
    unsigned long words[64];
    int count = 0;
    memset(bits, 0, (size_t)longs * sizeof *bits);
    while (*text && count < 64) {
        while (*text == ' ' || *text == '\t')
            ++text;
        if (!isxdigit((unsigned char)*text))
            break;
        char *end = NULL;
        /* isxdigit has already checked the first character, so strtoul consumes at least one digit
           and end always moves forward. */
        words[count++] = strtoul(text, &end, 16);
        text = end;
    }
    /* The text puts the most significant word first, so the last word read becomes bits[0]. For
       example, "1 fe" gives bits[0] = 0xfe and bits[1] = 1. Words past longs are dropped from the
       most significant end. */
    for (int i = 0; i < count && i < longs; ++i)
        bits[i] = words[count - 1 - i];
}

static void parseLine(const char *line, hk_input_device *device)
{
    if (strncmp(line, "N: Name=", 8) == 0) {
        const char *name = line + 8;
        size_t length = strlen(name);
        /* Only one leading quote is removed, and the trailing quote is removed only when a leading
           one was present. The name is then cut short if needed so the terminator still fits. */
        if (length && name[0] == '"') {
            ++name;
            length -= 1;
            if (length && name[length - 1] == '"')
                length -= 1;
        }
        if (length >= sizeof device->name)
            length = sizeof device->name - 1;
        memcpy(device->name, name, length);
        device->name[length] = '\0';
    } else if (strncmp(line, "H: Handlers=", 12) == 0) {
        for (const char *at = strstr(line, "event"); at; at = strstr(at + 1, "event")) {
            /* "event" must start the handler list or follow a space. Only the first such match
               followed by a digit is used, and a number outside 0..2^20-1 leaves event at -1. */
            const int wordStart = at == line + 12 || at[-1] == ' ';
            if (wordStart && isdigit((unsigned char)at[5])) {
                const long number = strtol(at + 5, NULL, 10);
                if (number >= 0 && number < 1 << 20)
                    device->event = (int)number;
                break;
            }
        }
    } else if (strncmp(line, "B: EV=", 6) == 0) {
        parseBitmap(line + 6, device->ev, HK_LONGS(EV_CNT));
    } else if (strncmp(line, "B: KEY=", 7) == 0) {
        parseBitmap(line + 7, device->key, HK_LONGS(KEY_CNT));
    } else if (strncmp(line, "B: REL=", 7) == 0) {
        parseBitmap(line + 7, device->rel, HK_LONGS(REL_CNT));
    } else if (strncmp(line, "B: ABS=", 7) == 0) {
        parseBitmap(line + 7, device->abs, HK_LONGS(ABS_CNT));
    }
}

int hk_devices_parse(const char *text, hk_input_device *devices, int max)
{
    int count = 0;
    int open = 0;
    char line[1024];
    /* A line longer than the buffer is cut to 1023 characters, but text still advances to the next
       newline, so the following line is read whole. */
    while (*text && max > 0) {
        size_t length = strcspn(text, "\n");
        const size_t copied = length < sizeof line ? length : sizeof line - 1;
        memcpy(line, text, copied);
        line[copied] = '\0';
        text += length;
        if (*text == '\n')
            ++text;
        /* devices[count] is the record being filled, and open says whether it holds one yet. A new
           "I:" line counts the previous record first. With max 1, the second "I:" line raises
           count to 1 and the loop stops. */
        if (line[0] == 'I' && line[1] == ':') {
            /* Each device starts with its identity line. */
            if (open && count < max)
                ++count;
            if (count >= max)
                break;
            memset(&devices[count], 0, sizeof devices[count]);
            devices[count].event = -1;
            open = 1;
        } else if (open && line[0]) {
            parseLine(line, &devices[count]);
        }
    }
    /* The last record has no following "I:" line to count it, so it is counted here. */
    if (open && count < max)
        ++count;
    return count;
}

int hk_devices_read(const char *path, hk_input_device *devices, int max)
{
    /* The "e" in the mode is the glibc flag for close-on-exec. */
    FILE *file = fopen(path ? path : "/proc/bus/input/devices", "re");
    if (!file)
        return -1;
    /* The list is a few kilobytes even on machines with many devices. */
    size_t capacity = 1 << 16, size = 0;
    char *text = malloc(capacity + 1);
    if (!text) {
        fclose(file);
        return -1;
    }
    for (;;) {
        const size_t got = fread(text + size, 1, capacity - size, file);
        size += got;
        /* A short read means end of file or an error. A full buffer may have more behind it, so
           the capacity doubles up to 4 MiB, and anything past that is left unread. */
        if (got == 0 || size < capacity)
            break;
        if (capacity >= (1 << 22))
            break;
        char *bigger = realloc(text, 2 * capacity + 1);
        if (!bigger)
            break;
        text = bigger;
        capacity *= 2;
    }
    fclose(file);
    /* The extra byte allocated beyond capacity holds this terminator. */
    text[size] = '\0';
    const int count = hk_devices_parse(text, devices, max);
    free(text);
    return count;
}
