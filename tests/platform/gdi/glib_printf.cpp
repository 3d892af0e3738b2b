/*
 * Copies GLib's heap-allocated text into a std::string before g_free releases it.
 */
#include "glib_printf.h"

#include <glib.h>

std::string GlibPrintf42x() {
    gchar* text = g_strdup_printf("%d %s %.1f %.2f", 42, "x", 2.5, 0.25);
    std::string printed = text;
    g_free(text);
    return printed;
}
