// Everything drawn as HTML over the world: chat, the hotbar, statbars, the
// server's HUD elements, the inventory and forms (forms.js), the death screen.
import { Atlas, TILE } from './textures.js';
import { FormView, parseItem } from './forms.js';

const $ = (id) => document.getElementById(id);

export class Ui {
  constructor(game) {
    this.game = game;
    this.icons = new Atlas();
    this.lists = {};
    this.wield = 0;
    this.hotbarSize = 8;
    this.history = JSON.parse(localStorage.getItem('tolvane.chat_history') || '[]');
    this.historyAt = this.history.length;
    this.hud = new Map();
    this.flags = { hotbar: true, healthbar: true, crosshair: true, wielditem: true, breathbar: true };
    this.form = null;
    $('respawn').onclick = () => { this.game.conn.send({ t: 'respawn' }); $('death').hidden = true; };
    this.renderHotbar();
  }

  modal() { return !$('chat-input').hidden || !!this.form || !$('death').hidden; }

  info(text) { $('info').textContent = text; }

  fatal(reason) {
    if (this.dead) return;
    this.dead = true;
    const l = $('login');
    l.hidden = false;
    $('hud').hidden = true;
    $('login-error').textContent = reason;
    $('login-button').disabled = false;
  }

  // An item's picture, drawn from its inventory image or its first tile.
  icon(name) {
    const def = this.game.world.items.get(name);
    const tile = def ? def.inventory_image || (def.tiles && def.tiles[0]) || 'unknown_item.png' : 'unknown_item.png';
    const px = this.icons.slots[this.icons.slot(tile)];
    const c = document.createElement('canvas');
    c.width = c.height = TILE;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(px), TILE, TILE), 0, 0);
    return c;
  }

  slotElement(itemString, selected) {
    const d = document.createElement('div');
    d.className = 'slot' + (selected ? ' selected' : '');
    const it = parseItem(itemString);
    if (it) {
      d.appendChild(this.icon(it.name));
      d.title = (this.game.world.items.get(it.name) || {}).description || it.name;
      if (it.count > 1) { const n = document.createElement('span'); n.className = 'count'; n.textContent = it.count; d.appendChild(n); }
      if (it.wear > 0) { const w = document.createElement('div'); w.className = 'wear'; w.style.width = `${38 * (1 - it.wear / 65536)}px`; d.appendChild(w); }
      d.dataset.item = it.name;
    }
    return d;
  }

  itemsChanged() { this.renderHotbar(); if (this.form) this.form.render(); }

  setInventory(lists) {
    Object.assign(this.lists, lists);
    window.tolvane.inventory = this.lists;
    this.renderHotbar();
    if (this.form) this.form.render();
  }

  renderHotbar() {
    const bar = $('hotbar');
    bar.innerHTML = '';
    bar.hidden = !this.flags.hotbar;
    const main = this.lists.main || [];
    for (let i = 0; i < this.hotbarSize; i++) bar.appendChild(this.slotElement(main[i] || '', i === this.wield));
  }

  setWield(i) {
    this.wield = ((i % this.hotbarSize) + this.hotbarSize) % this.hotbarSize;
    this.game.conn.send({ t: 'wield', index: this.wield });
    this.renderHotbar();
  }
  scrollHotbar(d) { this.setWield(this.wield + d); }

  setHp(hp) {
    $('hp').textContent = this.flags.healthbar ? `♥ ${hp}` : '';
    $('death').hidden = hp > 0;
    if (hp <= 0 && document.pointerLockElement) document.exitPointerLock();
  }
  setBreath(b) { $('breath').textContent = this.flags.breathbar && b < 11 ? `○ ${b}` : ''; }

  chatLine(text) {
    const lines = $('chat-lines');
    const d = document.createElement('div');
    d.textContent = text;
    lines.appendChild(d);
    while (lines.children.length > 50) lines.firstChild.remove();
    setTimeout(() => { if ($('chat-input').hidden) d.style.opacity = '0.0'; }, 15000);
  }

  openChat(initial = '') {
    const input = $('chat-input');
    input.hidden = false;
    input.value = initial;
    for (const d of $('chat-lines').children) d.style.opacity = '1';
    if (document.pointerLockElement) document.exitPointerLock();
    input.focus();
  }

  handleKey(e) {
    const input = $('chat-input');
    if (!input.hidden) {
      if (e.key === 'Enter') {
        const text = input.value;
        if (text) {
          this.game.conn.send({ t: 'chat', text });
          this.history.push(text);
          this.history = this.history.slice(-100);
          localStorage.setItem('tolvane.chat_history', JSON.stringify(this.history));
        }
        this.historyAt = this.history.length;
        input.hidden = true;
        input.value = '';
      } else if (e.key === 'Escape') {
        input.hidden = true;
      } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
        this.historyAt = Math.max(0, Math.min(this.history.length, this.historyAt + (e.key === 'ArrowUp' ? -1 : 1)));
        input.value = this.history[this.historyAt] || '';
        e.preventDefault();
      }
      return true;
    }
    if (this.form) {
      if (e.key === 'Escape' || (e.code === 'KeyI' && this.form.isInventory && e.target.tagName !== 'INPUT' && e.target.tagName !== 'TEXTAREA')) {
        this.closeForm(true);
        return true;
      }
      return true;
    }
    if (!$('death').hidden) return true;
    if (e.code === 'KeyT' || e.key === 'Enter') { e.preventDefault(); this.openChat(); return true; }
    if (e.key === '/') { e.preventDefault(); this.openChat('/'); return true; }
    if (e.code === 'KeyI') { this.showInventory(); return true; }
    if (e.code === 'KeyO') { this.showSettings(); return true; }
    if (e.code === 'KeyQ') { this.game.conn.send({ t: 'drop', count: 1 }); return true; }
    if (/^Digit[1-9]$/.test(e.code)) { this.setWield(Number(e.code.slice(5)) - 1); return true; }
    return false;
  }

  showInventory() {
    const text = this.inventoryForm || 'size[8,7.5]list[current_player;craft;2,0;3,3;]image[5,1;1,1;gui_furnace_arrow_bg.png^[transformR270]list[current_player;craftpreview;6,1;1,1;]list[current_player;main;0,3.5;8,4;]listring[current_player;main]listring[current_player;craft]';
    this.showForm('', text, true);
    this.form.inventoryScreen = true;
    window.tolvane.inventoryScreen = this.inventoryForm ? 'inventory_form' : 'default';
  }

  // The client's own settings, kept in the browser (as a form of our own:
  // its fields never go to the server).
  showSettings() {
    const s = this.game.settings;
    const text = `size[6,3]label[0.3,0.3;Settings (kept in this browser)]field[0.3,1.2;2.5,0.8;view_range;View range (blocks);${s.viewRange}]field[3.2,1.2;2.5,0.8;sensitivity;Mouse sensitivity;${s.sensitivity}]button_exit[0.3,2.2;2,0.7;save;Save]`;
    this.showForm('', text, true);
    this.form.submit = (fields) => {
      const v = Number(this.form.values.view_range), m = Number(this.form.values.sensitivity);
      if (fields.save) {
        if (v >= 1 && v <= 16) s.viewRange = Math.round(v);
        if (m > 0 && m < 0.05) s.sensitivity = m;
        this.game.saveSettings();
      }
    };
  }

  showForm(name, text, isInventory = false) {
    if (this.form) this.form.close();
    if (document.pointerLockElement) document.exitPointerLock();
    this.game.keys = {};
    this.form = new FormView(this, name, text, isInventory);
    this.form.render();
    window.tolvane.form = name;
  }

  closeForm(quit) {
    if (!this.form) return;
    if (quit && this.form.name) this.form.submit({ quit: 'true' });
    this.form.close();
    this.form = null;
    window.tolvane.form = null;
  }

  hudAdd(id, def) { this.hud.set(id, { ...def }); this.renderHud(); }
  hudChange(id, stat, value) { const h = this.hud.get(id); if (h) { h[stat] = value; this.renderHud(); } }
  hudRemove(id) { this.hud.delete(id); this.renderHud(); }
  hudFlags(f) {
    Object.assign(this.flags, f);
    $('crosshair').hidden = !this.flags.crosshair;
    this.renderHotbar();
  }
  renderHud() {
    const root = $('hud-elements');
    root.innerHTML = '';
    for (const [id, h] of this.hud) {
      const d = document.createElement('div');
      d.dataset.hud = id;
      const [px, py] = h.position || [0, 0], [ox, oy] = h.offset || [0, 0], [ax, ay] = h.alignment || [0, 0];
      d.style.left = `calc(${px * 100}% + ${ox}px)`;
      d.style.top = `calc(${py * 100}% + ${oy}px)`;
      d.style.transform = `translate(${(ax - 1) * 50}%, ${(ay - 1) * 50}%)`;
      if (h.type === 'text') {
        d.textContent = h.text;
        d.style.color = `#${(h.number || 0xffffff).toString(16).padStart(6, '0')}`;
      } else if (h.type === 'statbar') {
        const full = Math.floor((h.number || 0) / 2), half = (h.number || 0) % 2;
        for (let i = 0; i < full + half; i++) {
          const img = this.iconFromTile(h.text);
          const [w, hh] = h.size || [24, 24];
          img.style.width = `${w}px`; img.style.height = `${hh}px`;
          if (i === full) img.style.clipPath = 'inset(0 50% 0 0)';
          d.appendChild(img);
        }
      } else if (h.type === 'image') {
        const img = this.iconFromTile(h.text);
        const [sx, sy] = h.scale || [1, 1];
        img.style.width = `${sx > 0 ? sx * 16 : -sx}${sx > 0 ? 'px' : 'vw'}`;
        img.style.height = `${sy > 0 ? sy * 16 : -sy}${sy > 0 ? 'px' : 'vh'}`;
        d.appendChild(img);
      } else if (h.type === 'waypoint') {
        d.textContent = `${h.name} ${h.world_pos ? h.world_pos.map(Math.round).join(',') : ''}`;
      }
      root.appendChild(d);
    }
  }
  iconFromTile(tile) {
    const px = this.icons.slots[this.icons.slot(tile || 'unknown_item.png')];
    const c = document.createElement('canvas');
    c.width = c.height = TILE;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(px), TILE, TILE), 0, 0);
    c.style.imageRendering = 'pixelated';
    return c;
  }
}
