// The click onsets heard in one remote stream, as wall-clock times: a passive tap for the line
// benchmark, switched on from the page's URL and never part of what a person hears.
//
// The stream feeds a ClickOnsetProcessor (click_onset_processor.js) on the page's AudioContext, a node
// without outputs that the context still renders. The processor tells each onset as a context frame; the
// frame's context time is placed on the performance clock with getOutputTimestamp(), which pairs the
// context time now leaving the output with the performance time of that moment, so an onset is the time
// it would leave the speakers, output latency included. performance.timeOrigin turns that into
// milliseconds since the epoch. The worklet module is loaded once per context.
"use strict";

const CLICK_PROCESSOR_MODULE = "click_onset_processor.js";
const clickModules = new WeakMap();  // AudioContext -> Promise of the loaded module

class ClickOnsets {
  // options: {period: seconds, threshold: share of the loud level, floor: magnitude, full scale 1}
  constructor(context, stream, options) {
    this.context = context;
    this.onsets = [];  // ms since the epoch, in order
    this.closed = false;
    this.node = null;
    this.source = context.createMediaStreamSource(stream);
    if (!clickModules.has(context)) {
      clickModules.set(context, context.audioWorklet.addModule(CLICK_PROCESSOR_MODULE));
    }
    clickModules.get(context).then(() => {
      if (this.closed) {
        return;
      }
      this.node = new AudioWorkletNode(context, "click-onsets",
                                       { numberOfInputs: 1, numberOfOutputs: 0, processorOptions: options });
      this.node.port.onmessage = (event) => this.onsets.push(this.wallTime(event.data.frame));
      this.source.connect(this.node);
    }).catch((error) => console.warn(`click onsets: ${error.message}`));
  }

  wallTime(frame) {
    const stamp = this.context.getOutputTimestamp();
    const contextTime = frame / this.context.sampleRate;
    return performance.timeOrigin + stamp.performanceTime + (contextTime - stamp.contextTime) * 1000;
  }

  close() {
    this.closed = true;
    this.source.disconnect();
    if (this.node) {
      this.node.port.onmessage = null;
    }
  }
}
