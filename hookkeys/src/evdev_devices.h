#ifndef HOOKKEYS_EVDEV_DEVICES_H
#define HOOKKEYS_EVDEV_DEVICES_H

#include <linux/input.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_BITS_PER_LONG (8 * (int)sizeof(unsigned long))
#define HK_LONGS(bits) (((bits) + HK_BITS_PER_LONG - 1) / HK_BITS_PER_LONG)

/* What the kernel says an input device can do, as /proc/bus/input/devices or the EVIOCGBIT
 * requests report it. */
typedef struct hk_input_device
{
    char name[128];
    /* N of /dev/input/eventN, or -1 when the device has no event node. */
    int event;
    unsigned long ev[HK_LONGS(EV_CNT)];
    unsigned long key[HK_LONGS(KEY_CNT)];
    unsigned long rel[HK_LONGS(REL_CNT)];
    unsigned long abs[HK_LONGS(ABS_CNT)];
} hk_input_device;

typedef enum hk_device_kind {
    HK_DEVICE_OTHER,
    /* Has keys that type or command something and cannot move a pointer: grabbed. */
    HK_DEVICE_KEYBOARD,
    /* Has such keys but also moves a pointer (a keyboard with a touchpad, a mouse with keys):
     * left alone, or the click that ends the lock would be lost. */
    HK_DEVICE_POINTER_WITH_KEYS,
} hk_device_kind;

hk_device_kind hk_device_classify(const hk_input_device *device);

/* Reads the text of /proc/bus/input/devices into at most max devices; returns how many. Damaged
 * or unknown lines are skipped. */
int hk_devices_parse(const char *text, hk_input_device *devices, int max);

/* Reads /proc/bus/input/devices, or the file at path. Returns the number of devices, -1 when the
 * file cannot be read. */
int hk_devices_read(const char *path, hk_input_device *devices, int max);

#ifdef __cplusplus
}
#endif

#endif
