// SPDX-License-Identifier: BSD-2-Clause
// The decoding layer of a build without FFmpeg's libraries: every input it
// is given is refused, with the way to build the decoding in.
#include "decoding/decoded_measurement.h"

bool decoding_built()
{
    return false;
}

void quiet_decoders() {}

decoded_run measure_decoded(const int (&)[2], const input_start (&starts)[2], const psnr_options&,
                            int)
{
    decoded_run run;
    run.outcome = decoded_outcome::unavailable;
    run.input = starts[0] == input_start::other ? 0 : 1;
    return run;
}
