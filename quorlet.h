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
#include "merge/merge.h"
#include "knn/change_knn.h"
#include "knn/inverse_enrich.h"
#include "knn/knn_attempt.h"
#include "knn/knn_enrich.h"
#include "knn/knn_field.h"
#include "knn/knn_init.h"
#include "knn/knn_search.h"
#include "knn/position_set.h"
#include "modes/vecnn.h"
#include "modes/vecwrap.h"
#include "knn/knn_vote.h"
#include "knn/patsearch.h"
#include "knn/knn_check.h"
#include "knn/knn_smooth.h"
#include "knn/knn_util.h"
#include "search/nn.h"
#include "vote/vote.h"

#endif
