// Click onsets in one stream, found on the audio rendering thread (an AudioWorklet module, loaded by
// ClickOnsets, never as a page script).
//
// The rule is the line benchmark's for recordings (bench/line/click_timing.py), applied as the audio
// arrives: the stream is cut into spans of one click period; an onset is the first sample whose
// magnitude reaches `threshold` of the loud spans' peak (the 90th percentile of the span peaks) and at
// least `floor`, and nothing counts for half a period after it. A span is scanned once it is complete,
// with the level of the spans heard so far, so an onset is told up to a period late; it is told as the
// context frame of its sample, which only the main thread can place in wall-clock time.
"use strict";

const LOUD_SPAN_QUANTILE = 0.9;

class ClickOnsetProcessor extends AudioWorkletProcessor {
  constructor({ processorOptions }) {
    super();
    this.span = Math.max(1, Math.round(processorOptions.period * sampleRate));
    this.threshold = processorOptions.threshold;
    this.floor = processorOptions.floor;
    this.pending = new Float32Array(this.span);
    this.filled = 0;
    this.spanStart = 0;  // context frame of pending[0]
    this.peaks = [];
    this.quietUntil = -Infinity;
  }

  process(inputs) {
    const channels = inputs[0];
    if (channels.length === 0) {
      return true;
    }
    // A span holds consecutive frames only: after a gap in the input the partial span starts over.
    if (this.filled > 0 && currentFrame !== this.spanStart + this.filled) {
      this.filled = 0;
    }
    const length = channels[0].length;
    for (let i = 0; i < length; i++) {
      let magnitude = 0;
      for (const channel of channels) {
        magnitude = Math.max(magnitude, Math.abs(channel[i]));
      }
      if (this.filled === 0) {
        this.spanStart = currentFrame + i;
      }
      this.pending[this.filled++] = magnitude;
      if (this.filled === this.span) {
        this.scan();
      }
    }
    return true;
  }

  scan() {
    this.peaks.push(this.pending.reduce((peak, magnitude) => Math.max(peak, magnitude), 0));
    const sorted = [...this.peaks].sort((a, b) => a - b);
    const level = Math.max(this.floor, this.threshold * sorted[Math.floor(LOUD_SPAN_QUANTILE * (sorted.length - 1))]);
    for (let i = 0; i < this.span; i++) {
      const frame = this.spanStart + i;
      if (frame >= this.quietUntil && this.pending[i] >= level) {
        this.port.postMessage({ frame });
        this.quietUntil = frame + Math.floor(this.span / 2);
      }
    }
    this.filled = 0;
  }
}

registerProcessor("click-onsets", ClickOnsetProcessor);
