// The guest page: reads the room, the display name and the gateway from its URL
// (?room=1234&display=Ann&gateway=ws://host:port; the gateway defaults to the page's own address,
// where tools/gateway serves both), and shows the line: who is on it with a live level meter each,
// a mute and a leave button, and any error in words.
//
// `window.guestPage` gives scripts (the browser tests) what the view shows: snapshot() and
// measureTone(id, hz, ms), the mean level of a tone in one user's audio over a while, in dB. With
// &clicks=PERIOD&click_threshold=SHARE&click_floor=LEVEL in the URL (the line benchmark's listener), the
// snapshot also gives the click onsets heard from each other user (ClickOnsets); the view is the same.
"use strict";

const METER_REDRAW_MS = 100;
const METER_RANGE_DB = 60;

function pageParameters() {
  const query = new URLSearchParams(window.location.search);
  const own = `${window.location.protocol === "https:" ? "wss" : "ws"}://${window.location.host}/`;
  return {
    room: query.get("room") || "",
    display: query.get("display") || "",
    gateway: query.get("gateway") || own,
    clicks: clickParameters(query),
  };
}

// The click detector's settings, or null (no detector) unless all three are positive numbers.
function clickParameters(query) {
  const settings = {
    period: Number(query.get("clicks")),
    threshold: Number(query.get("click_threshold")),
    floor: Number(query.get("click_floor")),
  };
  const given = Object.values(settings).every((value) => Number.isFinite(value) && value > 0);
  return query.has("clicks") && given ? settings : null;
}

class GuestPage {
  constructor(root) {
    this.root = root;
    this.parameters = pageParameters();
    this.line = null;
    this.context = null;
    this.rows = new Map();
    this.element("room-name").textContent = this.parameters.room || "?";
    this.element("display").value = this.parameters.display;
    this.element("room").value = this.parameters.room;
    this.element("join-form").addEventListener("submit", (event) => {
      event.preventDefault();
      this.join();
    });
    this.element("mute").addEventListener("click", () => this.line.setMuted(!this.line.muted));
    this.element("leave").addEventListener("click", () => this.line.leave());
    setInterval(() => this.drawMeters(), METER_REDRAW_MS);
    this.render();
  }

  element(id) {
    return this.root.querySelector(`#${id}`);
  }

  join() {
    const room = this.element("room").value.trim();
    const display = this.element("display").value.trim() || "guest";
    if (!/^[0-9]{1,19}$/.test(room)) {
      this.showError("The room is a number; the link you were given names it.");
      return;
    }
    this.element("room-name").textContent = room;
    // One AudioContext for every join: browsers allow only a few at a time.
    this.context = this.context || new AudioContext();
    this.line = new GuestLine({ gateway: this.parameters.gateway, room, display, context: this.context,
                                clicks: this.parameters.clicks });
    this.line.onChange = () => this.render();
    this.line.join();
  }

  showError(text) {
    const box = this.element("error");
    box.textContent = text;
    box.hidden = !text;
  }

  render() {
    const line = this.line;
    const state = line ? line.state : "idle";
    const status = {
      idle: "Not on the line.",
      joining: "Joining…",
      joined: line && line.published ? "On the line." : "Connecting the microphone…",
      left: "You left the line.",
      failed: "Not on the line.",
    };
    this.element("status").textContent = status[state];
    this.showError(state === "failed" ? line.error : "");
    this.element("join-form").hidden = state === "joining" || state === "joined";
    this.element("controls").hidden = state !== "joined";
    const mute = this.element("mute");
    mute.textContent = line && line.muted ? "Unmute" : "Mute";
    mute.setAttribute("aria-pressed", String(Boolean(line && line.muted)));
    this.renderUsers();
  }

  users() {
    const line = this.line;
    if (!line || line.state !== "joined") {
      return [];
    }
    const users = [{ key: "self", id: line.id, display: `${line.display} (you)`, meter: line.meter,
                     muted: line.muted, clicks: null }];
    for (const feed of line.feeds.values()) {
      users.push({ key: String(feed.id), id: feed.id, display: feed.display || `guest ${feed.id}`,
                   meter: feed.meter, muted: false, clicks: feed.clicks });
    }
    return users;
  }

  renderUsers() {
    const list = this.element("users");
    const users = this.users();
    const keys = new Set(users.map((user) => user.key));
    for (const [key, row] of this.rows) {
      if (!keys.has(key)) {
        row.remove();
        this.rows.delete(key);
      }
    }
    for (const user of users) {
      let row = this.rows.get(user.key);
      if (!row) {
        row = document.createElement("li");
        row.className = "user";
        row.innerHTML = '<span class="name"></span><span class="meter"><span class="bar"></span></span>';
        this.rows.set(user.key, row);
        list.appendChild(row);
      }
      row.querySelector(".name").textContent = user.display;
      row.classList.toggle("muted", user.muted);
    }
    this.element("nobody").hidden = users.length > 1 || !this.line || this.line.state !== "joined";
  }

  drawMeters() {
    for (const user of this.users()) {
      const row = this.rows.get(user.key);
      if (row && user.meter) {
        const db = user.muted ? -Infinity : user.meter.level();
        const share = Math.min(1, Math.max(0, (db + METER_RANGE_DB) / METER_RANGE_DB));
        row.querySelector(".bar").style.width = `${Math.round(share * 100)}%`;
      }
    }
  }

  snapshot() {
    const line = this.line;
    return {
      state: line ? line.state : "idle",
      id: line ? line.id : null,
      room: line ? line.room : this.parameters.room,
      published: Boolean(line && line.published),
      muted: Boolean(line && line.muted),
      error: this.element("error").hidden ? null : this.element("error").textContent,
      users: this.users().map((user) => ({
        id: user.id, display: user.display, self: user.key === "self",
        up: user.key === "self" ? Boolean(line.published) : Boolean(line.feeds.get(user.id).up),
        level: user.meter ? user.meter.level() : null,
        onsets: user.clicks ? [...user.clicks.onsets] : [],
      })),
    };
  }

  // The mean over `ms` of a tone's level in the audio of user `id` (this guest's own id: the
  // microphone), sampled every 50 ms; null when that user has no audio yet.
  async measureTone(id, hz, ms) {
    const user = this.users().find((candidate) => candidate.id === id);
    if (!user || !user.meter) {
      return null;
    }
    const levels = [];
    const end = performance.now() + ms;
    while (performance.now() < end) {
      levels.push(user.meter.toneLevel(hz));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return levels.reduce((sum, level) => sum + level, 0) / levels.length;
  }
}

window.addEventListener("DOMContentLoaded", () => {
  window.guestPage = new GuestPage(document.body);
});
