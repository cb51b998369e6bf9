// A level meter on one audio stream: a WebAudio analyser fed by the stream, read when asked.
//
// level() is the stream's RMS in dBFS over the analyser's last window; toneLevel(hz) is the strongest
// spectrum bin within 20 Hz of a frequency, in dB, which is how a test finds a tone it sent. The
// analyser is not connected to the output: playback goes through an <audio> element of its own.
"use strict";

const METER_FLOOR_DB = -100;
const TONE_BAND_HZ = 20;

class LevelMeter {
  constructor(context, stream) {
    this.context = context;
    this.source = context.createMediaStreamSource(stream);
    this.analyser = context.createAnalyser();
    this.analyser.fftSize = 8192;
    this.analyser.smoothingTimeConstant = 0;
    this.source.connect(this.analyser);
    this.samples = new Float32Array(this.analyser.fftSize);
    this.spectrum = new Float32Array(this.analyser.frequencyBinCount);
  }

  level() {
    this.analyser.getFloatTimeDomainData(this.samples);
    let sum = 0;
    for (const sample of this.samples) {
      sum += sample * sample;
    }
    const rms = Math.sqrt(sum / this.samples.length);
    return rms > 0 ? Math.max(20 * Math.log10(rms), METER_FLOOR_DB) : METER_FLOOR_DB;
  }

  toneLevel(hz) {
    this.analyser.getFloatFrequencyData(this.spectrum);
    const binHz = this.context.sampleRate / this.analyser.fftSize;
    const first = Math.max(0, Math.floor((hz - TONE_BAND_HZ) / binHz));
    const last = Math.min(this.spectrum.length - 1, Math.ceil((hz + TONE_BAND_HZ) / binHz));
    let peak = -Infinity;
    for (let bin = first; bin <= last; bin++) {
      peak = Math.max(peak, this.spectrum[bin]);
    }
    return Number.isFinite(peak) ? Math.max(peak, METER_FLOOR_DB) : METER_FLOOR_DB;
  }

  close() {
    this.source.disconnect();
  }
}
