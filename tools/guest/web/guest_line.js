// One guest on the line: a Janus videoroom publisher sending the microphone, and one subscriber per
// other publisher, whether listed at the join or announced later.
//
// The room is created if it does not exist yet (as every client of the line does) and given as a
// decimal string, which the gateway front passes on as a number. The microphone is taken with echo
// cancellation on, since a person hears the line on speakers. No ICE servers are configured: the
// gateway is reached on its own address. Remote audio plays through one <audio> element per feed and
// feeds a LevelMeter on the page's one AudioContext (and, when `clicks` is given, a ClickOnsets); the view
// is told of every change through `onChange`.
"use strict";

const JANUS_ROOM_EXISTS = 427;
const JANUS_NO_SUCH_ROOM = 426;
const JANUS_ROOM_FULL = 432;

class LineError extends Error {}

class GuestLine {
  constructor({ gateway, room, display, context, clicks = null }) {
    this.gateway = gateway;
    this.room = room;
    this.display = display;
    this.state = "idle";  // idle, joining, joined, left, failed
    this.id = null;
    this.published = false;
    this.muted = false;
    this.error = null;
    this.feeds = new Map();  // feed id -> {id, display, handle, pc, audio, meter, clicks, up}
    this.onChange = () => {};
    this.context = context;
    this.clicks = clicks;  // ClickOnsets settings, or null
    this.stream = null;
    this.meter = null;
    this.client = null;
    this.publisher = null;
    this.pc = null;
  }

  // Called from the join button's click, so that the AudioContext may start.
  async join() {
    this.state = "joining";
    this.error = null;
    this.published = false;
    this.onChange();
    try {
      await this.context.resume();
      this.stream = await this.openMicrophone();
      this.meter = new LevelMeter(this.context, this.stream);
      this.setMuted(this.muted);
      this.client = new JanusClient(this.gateway);
      this.client.onClose = () => this.fail(new LineError("The connection to the gateway was lost."));
      try {
        await this.client.connect();
      } catch (error) {
        throw new LineError(`The gateway at ${this.gateway} cannot be reached.`);
      }
      this.publisher = await this.client.attach();
      this.publisher.onEvent = (msg) => this.onPublisherEvent(msg);
      await this.createRoom();
      const { data } = await this.enterRoom();
      this.id = data.id;
      this.state = "joined";
      this.onChange();
      this.onPublishers(data.publishers || []);
      await this.publish();
    } catch (error) {
      this.fail(error);
    }
  }

  async openMicrophone() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      throw new LineError("This page needs a secure origin (https or localhost) to use the microphone.");
    }
    try {
      return await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
        video: false,
      });
    } catch (error) {
      if (error.name === "NotAllowedError" || error.name === "SecurityError") {
        throw new LineError("The browser did not allow the microphone.");
      }
      if (error.name === "NotFoundError" || error.name === "OverconstrainedError") {
        throw new LineError("No microphone was found.");
      }
      throw new LineError(`The microphone cannot be opened (${error.name}).`);
    }
  }

  async createRoom() {
    try {
      await this.publisher.message({ request: "create", room: this.room });
    } catch (error) {
      if (!(error instanceof JanusError) || error.code !== JANUS_ROOM_EXISTS) {
        throw error;
      }
    }
  }

  async enterRoom() {
    return this.publisher.message({ request: "join", ptype: "publisher", room: this.room, display: this.display })
        .catch((error) => this.roomRefused(error));
  }

  // Janus counts publishers when one starts sending, so a full room refuses the configure, not the join.
  roomRefused(error) {
    if (error instanceof JanusError && error.code === JANUS_ROOM_FULL) {
      throw new LineError(`Room ${this.room} is full.`);
    }
    if (error instanceof JanusError && error.code === JANUS_NO_SUCH_ROOM) {
      throw new LineError(`There is no room ${this.room}.`);
    }
    throw error;
  }

  async publish() {
    this.pc = new RTCPeerConnection({ iceServers: [] });
    for (const track of this.stream.getAudioTracks()) {
      this.pc.addTrack(track, this.stream);
    }
    await this.pc.setLocalDescription(await this.pc.createOffer());
    const { jsep } = await this.publisher
        .message({ request: "configure", audio: true, video: false }, this.pc.localDescription)
        .catch((error) => this.roomRefused(error));
    if (!jsep) {
      throw new LineError("The gateway did not answer the microphone's offer.");
    }
    await this.pc.setRemoteDescription(jsep);
  }

  onPublisherEvent(msg) {
    if (msg.janus === "webrtcup") {
      this.published = true;
      this.onChange();
      return;
    }
    const data = (msg.plugindata || {}).data || {};
    this.onPublishers(data.publishers || []);
    for (const key of ["leaving", "unpublished"]) {
      if (this.feeds.has(data[key])) {
        this.dropFeed(data[key]);
      }
    }
  }

  onPublishers(publishers) {
    for (const entry of publishers) {
      if (typeof entry.id === "number" && entry.id !== this.id && !this.feeds.has(entry.id)) {
        const feed = { id: entry.id, display: entry.display || "", handle: null, pc: null, audio: null,
                       meter: null, clicks: null, up: false };
        this.feeds.set(feed.id, feed);
        this.onChange();
        this.subscribe(feed).catch((error) => {
          if (this.feeds.get(feed.id) === feed) {
            console.warn(`feed ${feed.id}: ${error.message}`);
          }
        });
      }
    }
  }

  async subscribe(feed) {
    feed.handle = await this.client.attach();
    feed.handle.onEvent = (msg) => {
      if (msg.janus === "webrtcup") {
        feed.up = true;
        this.onChange();
      }
    };
    feed.pc = new RTCPeerConnection({ iceServers: [] });
    feed.pc.ontrack = (event) => {
      if (event.track.kind !== "audio" || feed.audio) {
        return;
      }
      const stream = event.streams[0] || new MediaStream([event.track]);
      // Chrome gives a remote stream to WebAudio only while a media element plays it.
      feed.audio = new Audio();
      feed.audio.autoplay = true;
      feed.audio.srcObject = stream;
      feed.audio.play().catch(() => {});
      feed.meter = new LevelMeter(this.context, stream);
      if (this.clicks) {
        feed.clicks = new ClickOnsets(this.context, stream, this.clicks);
      }
      this.onChange();
    };
    const { jsep } = await feed.handle.message(
        { request: "join", ptype: "subscriber", room: this.room, streams: [{ feed: feed.id }] });
    if (!jsep) {
      throw new LineError(`The gateway offered nothing for ${feed.display || feed.id}.`);
    }
    await feed.pc.setRemoteDescription(jsep);
    await feed.pc.setLocalDescription(await feed.pc.createAnswer());
    await feed.handle.message({ request: "start", room: this.room }, feed.pc.localDescription);
    if (this.feeds.get(feed.id) !== feed) {
      this.closeFeed(feed);
    }
  }

  dropFeed(id) {
    const feed = this.feeds.get(id);
    this.feeds.delete(id);
    this.closeFeed(feed);
    if (feed.handle) {
      feed.handle.detach().catch(() => {});
    }
    this.onChange();
  }

  closeFeed(feed) {
    if (feed.meter) {
      feed.meter.close();
    }
    if (feed.clicks) {
      feed.clicks.close();
    }
    if (feed.audio) {
      feed.audio.srcObject = null;
    }
    if (feed.pc) {
      feed.pc.close();
    }
  }

  setMuted(muted) {
    this.muted = muted;
    if (this.stream) {
      for (const track of this.stream.getAudioTracks()) {
        track.enabled = !muted;
      }
    }
    this.onChange();
  }

  async leave() {
    if (this.client && !this.client.closed && this.publisher) {
      await this.publisher.message({ request: "leave" }).catch(() => {});
    }
    if (this.client) {
      this.client.onClose = null;
      await this.client.destroy();
    }
    this.teardown();
    this.state = "left";
    this.onChange();
  }

  fail(error) {
    if (this.state === "failed" || this.state === "left") {
      return;
    }
    this.error = error instanceof LineError ? error.message : `The line failed: ${error.message}`;
    if (this.client) {
      this.client.onClose = null;
      this.client.close();
    }
    this.teardown();
    this.state = "failed";
    this.onChange();
  }

  teardown() {
    for (const feed of this.feeds.values()) {
      this.closeFeed(feed);
    }
    this.feeds.clear();
    if (this.pc) {
      this.pc.close();
      this.pc = null;
    }
    if (this.meter) {
      this.meter.close();
      this.meter = null;
    }
    if (this.stream) {
      for (const track of this.stream.getTracks()) {
        track.stop();
      }
      this.stream = null;
    }
    this.client = null;
    this.publisher = null;
    this.id = null;
    this.published = false;
  }
}
