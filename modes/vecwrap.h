// The mode-dispatching interface: one door to the three ways of matching
// patches. Each entry point takes the mode first and passes the call on:
//   VECWRAP_MODE_NN  (0) the plain patch routines init_nn, init_dist, nn, vote;
//   VECWRAP_MODE_VEC (1) the descriptor-vector mode (modes/vecnn.h): the
//                        images are turned into descriptor rasters for each
//                        call and released before it returns; its vote is
//                        the plain vote. The caller sets p->vec_len to
//                        3 * patch_w * patch_w first (Params leaves it 0);
//                        any other value ends the process with
//                        "vec_len (%d) != 3*patch_w**2 (%llu)\n";
//   VECWRAP_MODE_SIM (2) the similarity-transform mode (modes/simnn.h),
//                        which needs the similarity field ann_sim.
// Any other mode ends the process with "<entry point>: unknown mode %d\n".
// Generators (core/rand.h): every mode's random field draws from rand2
// (srand2), mode 2's angles and scales also from the C library's rand; the
// search of mode 0 draws from rand2, those of modes 1 and 2 from rand (srand).
// The entry points keep no state; rasters they return are new and the
// caller releases them with destroy_bitmap.
#ifndef QUORLET_MODES_VECWRAP_H
#define QUORLET_MODES_VECWRAP_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

constexpr int VECWRAP_MODE_NN = 0;
constexpr int VECWRAP_MODE_VEC = 1;
constexpr int VECWRAP_MODE_SIM = 2;

// New field of A's size. Mode 0: init_nn with trim 1 and no window fields
// (matches where a whole patch of B fits); mode 1: vec_init_nn (matches at any
// pixel of B); mode 2: sim_init_nn, which stores a new similarity field in
// *ann_sim (ann_sim itself must not be null; a raster *ann_sim held is not
// released) and ignores the masks.
BITMAP* vecwrap_init_nn(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask = nullptr,
                        RegionMasks* region_masks = nullptr, RegionMasks* amask = nullptr, BITMAP** ann_sim = nullptr);

// New distance raster of A's size for the field ann. Mode 0: init_dist;
// mode 1: vec_init_dist, copied into a plain raster; mode 2: sim_init_dist
// with ann_sim (not null), masks ignored.
BITMAP* vecwrap_init_dist(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask = nullptr,
                          RegionMasks* region_masks = nullptr, RegionMasks* amask = nullptr, BITMAP* ann_sim = nullptr);

// Improves ann and annd (and in mode 2 ann_sim) in place; the fifteen
// arguments from p to cores are those of nn. Mode 0: nn with null window
// fields; mode 1: vec_nn on the descriptor rasters, annd copied in and back
// (it stays the same raster); mode 2: sim_nn with ann_sim (not null).
void vecwrap_nn(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask = nullptr,
                BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0, RecomposeParams* rp = nullptr,
                int iter_offset = 0, int spare3 = 0, int spare4 = 0, RegionMasks* region_masks = nullptr,
                int cores = -1, BITMAP* ann_sim = nullptr);

// New image of ann's size. Modes 0 and 1: vote with the same arguments (a
// mode-1 match where no whole patch of B fits casts nothing); mode 2:
// sim_vote with ann_sim (not null). The arguments other than mode and
// ann_sim are those of vote.
BITMAP* vecwrap_vote(int mode, Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim = nullptr, BITMAP* bnn = nullptr,
                     BITMAP* bmask = nullptr, BITMAP* bweight = nullptr, double coherence_w = 1,
                     double completeness_w = 1, RegionMasks* amask = nullptr, BITMAP* aweight = nullptr,
                     BITMAP* ainit = nullptr, RegionMasks* region_masks = nullptr, BITMAP* spare_bitmap = nullptr,
                     int coherence_ignore_b = 0);

#endif
