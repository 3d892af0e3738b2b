// All of the layer's text calls in one include: the printf, the wide C-string
// helpers, the counted string calls, CStringW and the code-page conversions.
#pragma once

#include "win/casefold.h"
#include "win/cstring.h"
#include "win/format.h"
#include "win/stringconv.h"
#include "win/strsafe.h"
#include "win/utf.h"
#include "win/wcstring.h"
