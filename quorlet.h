// quorlet: randomized patch correspondence between two images.
// Umbrella header: includes every public header of the library.
#ifndef QUORLET_H
#define QUORLET_H

#include "core/allegro_emu.h"
#include "core/field.h"
#include "core/imageutil.h"
#include "core/masks.h"
#include "core/params.h"
#include "core/patch.h"
#include "core/patch_ab.h"
#include "core/rand.h"
#include "core/validate.h"
#include "core/vecbitmap_arb.h"
#include "core/version.h"
#include "core/xform.h"
#include "modes/simnn.h"
#include "modes/vecnn.h"
#include "modes/vecwrap.h"
#include "search/nn.h"
#include "vote/vote.h"

#endif
