// The fast scan over a picture read band by band (TPictureRows), for the command line: no buffer of
// the whole picture, only a few rows per scanning thread. The region is ScanFast's.
#pragma once

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/PictureRows.h"

// As ScanFast(picture, settings, threads) on the picture picture's rows make up. Each thread
// holds a band of about StreamBandBytes (more where the smoothing window's rows need it: a band
// always holds 16 rows past them), reused by every scan the thread runs. Raises what reading the
// rows raises.
TScanResult ScanStream(const TPictureRows& picture, const TScanSettings& settings, unsigned threads);

// The bytes of one thread's band for a picture of width pixels at smoothing size smooth.
std::int64_t StreamBandBytes(std::int64_t width, std::int64_t smooth) noexcept;

// As ScanThreads for a picture of picture's size.
unsigned ScanThreads(const TPictureRows& picture) noexcept;
