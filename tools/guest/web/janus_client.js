// The page's client of the Janus protocol over one WebSocket (subprotocol "janus-protocol").
//
// Written from Janus's public protocol. Every request carries a transaction; its reply ("success",
// "error", or the plugin "event" that answers a message) settles the promise of that request, while
// everything else goes to the event callback of the handle named by "sender". The session is kept alive
// with a keepalive every 25 s (Janus ends it after 60 s of silence). Every wait is bounded.
"use strict";

const JANUS_REQUEST_TIMEOUT_MS = 15000;
const JANUS_KEEPALIVE_MS = 25000;

class JanusError extends Error {
  constructor(reason, code) {
    super(reason);
    this.code = code;
  }
}

class JanusHandle {
  constructor(client, id) {
    this.client = client;
    this.id = id;
    this.onEvent = null;
  }

  // A plugin request; resolves to {data, jsep} of the reply.
  async message(body, jsep) {
    const msg = { janus: "message", body, handle_id: this.id };
    if (jsep) {
      msg.jsep = jsep;
    }
    const reply = await this.client.request(msg);
    return { data: (reply.plugindata || {}).data || {}, jsep: reply.jsep };
  }

  async detach() {
    this.client.handles.delete(this.id);
    await this.client.request({ janus: "detach", handle_id: this.id }, 5000);
  }
}

class JanusClient {
  constructor(url) {
    this.url = url;
    this.sessionId = null;
    this.handles = new Map();
    this.onClose = null;
    this.closed = false;
    this.pending = new Map();
    this.nextId = 1;
    this.prefix = Math.random().toString(16).slice(2, 10);
    this.socket = null;
    this.keepalive = null;
  }

  // Opens the socket and the session; rejects with JanusError("unreachable") when no gateway answers.
  async connect(timeoutMs = 10000) {
    await new Promise((resolve, reject) => {
      let socket;
      try {
        socket = new WebSocket(this.url, "janus-protocol");
      } catch (error) {
        reject(new JanusError("unreachable"));
        return;
      }
      const timer = setTimeout(() => {
        socket.close();
        reject(new JanusError("unreachable"));
      }, timeoutMs);
      socket.onopen = () => {
        clearTimeout(timer);
        resolve();
      };
      socket.onerror = () => {
        clearTimeout(timer);
        reject(new JanusError("unreachable"));
      };
      socket.onclose = () => this.lost();
      socket.onmessage = (event) => this.dispatch(event.data);
      this.socket = socket;
    });
    const reply = await this.request({ janus: "create" });
    this.sessionId = reply.data.id;
    this.keepalive = setInterval(() => {
      this.request({ janus: "keepalive" }, 10000, true).catch(() => {});
    }, JANUS_KEEPALIVE_MS);
  }

  async attach(plugin = "janus.plugin.videoroom") {
    const reply = await this.request({ janus: "attach", plugin });
    const handle = new JanusHandle(this, reply.data.id);
    this.handles.set(handle.id, handle);
    return handle;
  }

  request(msg, timeoutMs = JANUS_REQUEST_TIMEOUT_MS, untilAck = false) {
    if (this.closed || !this.socket) {
      return Promise.reject(new JanusError("the connection to the gateway is closed"));
    }
    const transaction = `${this.prefix}-${this.nextId++}`;
    const full = Object.assign({}, msg, { transaction });
    if (this.sessionId !== null && msg.janus !== "create") {
      full.session_id = this.sessionId;
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(transaction);
        reject(new JanusError(`no answer to ${msg.janus} from the gateway`));
      }, timeoutMs);
      this.pending.set(transaction, { untilAck, timer, resolve, reject });
      this.socket.send(JSON.stringify(full));
    }).then((reply) => {
      if (reply.janus === "error") {
        const error = reply.error || {};
        throw new JanusError(error.reason || "error", error.code);
      }
      const data = (reply.plugindata || {}).data || {};
      if (data.error) {
        throw new JanusError(data.error, data.error_code);
      }
      return reply;
    });
  }

  async destroy() {
    if (this.sessionId !== null && !this.closed) {
      await this.request({ janus: "destroy" }, 5000).catch(() => {});
    }
    this.close();
  }

  close() {
    if (this.socket) {
      this.socket.onclose = null;
      this.socket.close();
    }
    this.settleClosed();
  }

  lost() {
    const wasOpen = !this.closed;
    this.settleClosed();
    if (wasOpen && this.onClose) {
      this.onClose();
    }
  }

  settleClosed() {
    this.closed = true;
    clearInterval(this.keepalive);
    for (const entry of this.pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(new JanusError("the connection to the gateway is closed"));
    }
    this.pending.clear();
  }

  dispatch(text) {
    let msg;
    try {
      msg = JSON.parse(text);
    } catch (error) {
      return;
    }
    const entry = this.pending.get(msg.transaction);
    if (entry && (msg.janus === "ack") === entry.untilAck &&
        ["success", "error", "event", "ack"].includes(msg.janus)) {
      clearTimeout(entry.timer);
      this.pending.delete(msg.transaction);
      entry.resolve(msg);
      return;
    }
    const handle = this.handles.get(msg.sender);
    if (handle && handle.onEvent) {
      handle.onEvent(msg);
    }
  }
}
