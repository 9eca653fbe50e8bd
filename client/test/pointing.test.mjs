// Pointing at objects, without a browser: the ray meets the box the server
// sends around each object, and objects not drawn or without a box are
// passed through (the player's own health gauge, attached to it, once hid
// every node below the eye from the dig).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nearestObject } from '../src/objects.js';

const eye = [0, 1, 0];
const down = [0, -Math.sin(1.0), Math.cos(1.0)];   // pitch 1.0, yaw 0: ahead and down
const item = { collisionbox: [-0.2, -0.2, -0.2, 0.2, 0.2, 0.2] };
const gauge = { visual: 'sprite', collisionbox: [0, 0, 0, 0, 0, 0] };
const player = { collisionbox: [-0.3, 0, -0.3, 0.3, 1.77, 0.3] };

test('pointing at objects: what the ray meets and what it passes through', () => {
  const cases = [
    // name, objects, expected id
    ['an item ahead on the ray', [{ id: 1, pos: [0, 0.6, 0.3], props: item, shown: true }], 1],
    ['an item beside the ray', [{ id: 1, pos: [1, 0.6, 0.3], props: item, shown: true }], null],
    ['a gauge with an empty box on the ray', [{ id: 2, pos: [0, 0.6, 0.3], props: gauge, shown: true }], null],
    ['an item not drawn (riding on this player)', [{ id: 3, pos: [0, 0.6, 0.3], props: item, shown: false }], null],
    ['a player around the eye itself', [{ id: 4, pos: [0, 0, 0], props: player, shown: true }], null],
    ['the nearer of two', [
      { id: 5, pos: [0, -0.2, 0.9], props: item, shown: true },
      { id: 6, pos: [0, 0.6, 0.3], props: item, shown: true }], 6],
    ['beyond the limit', [{ id: 7, pos: [0, -1.5, 1.6], props: item, shown: true }], null],
  ];
  for (const [name, objects, want] of cases) {
    const got = nearestObject(objects, eye, down, 2.5);
    assert.equal(got ? got.id : null, want, name);
  }
});
