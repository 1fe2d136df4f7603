#pragma once

/// The processor time the program has used, in seconds: its own (every thread) and its decoder
/// processes' (KTDecoderPool's shared pool), the live ones' and the ended ones'.
double cpuSecondsOfEveryProcess();
