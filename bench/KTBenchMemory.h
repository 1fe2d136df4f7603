#pragma once

/// Memory of every process of the program: its own and its decoder processes' (KTDecoderPool's
/// shared pool), in megabytes; 0 for what cannot be read. A decoder process counts its private
/// memory (its resident memory less the pages of files it maps, the libraries it shares with the
/// program): its peak (VmHWM less RssFile) or its resident memory now; a decoder process that was
/// killed or died counts its peak.

/// The program's peak resident memory so far: its own VmHWM and every decoder process's peak. The
/// peaks are summed, so the figure is at least the peak of their sum.
double peakResidentMegabytes();
/// The program's resident memory now: its own VmRSS and every decoder process's.
double residentMegabytes();
/// Only the program's own peak (VmHWM), without its decoder processes.
double ownPeakResidentMegabytes();
/// The resident memory of this process alone, in megabytes.
double ownResidentMegabytes();
/// How many decoder processes live.
int liveDecoderProcesses();

/// Samples the resident memory of every process (residentMegabytes()) every few milliseconds from
/// a thread of its own, from the first call on, and keeps the largest sum: the peak of the
/// processes together, where peakResidentMegabytes() sums each one's own peak (a short spike
/// between two samples can be missed; the program's own peak is always counted).
void startSamplingEveryProcess();
/// The largest sum sampled, and at least the program's own peak.
double sampledPeakMegabytes();
