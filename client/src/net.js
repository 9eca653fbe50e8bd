// The connection: one WebSocket to the server's /ws, JSON messages as in
// docs/protocol.md. Handlers are registered per message kind.
export class Connection {
  constructor(url) {
    this.url = url;
    this.handlers = new Map();
    this.sent = 0; this.received = 0;
  }
  on(kind, fn) { this.handlers.set(kind, fn); }
  open() {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(this.url);
      this.ws = ws;
      ws.onopen = () => resolve();
      ws.onerror = () => reject(new Error('Cannot reach the server'));
      ws.onclose = (ev) => { const h = this.handlers.get('_close'); if (h) h(ev); };
      // The server gathers the messages due at once into one WebSocket
      // message, a line each (docs/protocol.md).
      ws.onmessage = (ev) => {
        for (const line of String(ev.data).split('\n')) this.receive(line);
      };
    });
  }
  receive(text) {
    this.received++;
    let m;
    try { m = JSON.parse(text); } catch { return; }
    const h = this.handlers.get(m.t);
    if (h) {
      try { h(m); } catch (e) { console.error('handling', m.t, e); }
    }
  }
  send(m) {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) { this.ws.send(JSON.stringify(m)); this.sent++; }
  }
  close() { if (this.ws) this.ws.close(); }
}

export function serverUrl(loc = location) {
  return `${loc.protocol === 'https:' ? 'wss' : 'ws'}://${loc.host}/ws`;
}
