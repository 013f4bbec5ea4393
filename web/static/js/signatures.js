// The client's signatures on the repair page: a pad per missing signature (signature_pad, finger, stylus or mouse),
// sent as a PNG data URL; a stored signature can be cleared. The page reloads after each change, so that what it
// shows is what is stored.
(function () {
  'use strict';

  // The server keeps a signature of at most 80 000 characters: the drawing is kept this wide at most, whatever the
  // screen's pixel density, which holds a signature far below that size.
  const MAX_DRAWING_WIDTH = 640;

  const section = document.querySelector('[data-signatures]');
  if (!section || !window.SignaturePad)
    return;
  const status = section.querySelector('[data-signature-status]');

  function say(text) {
    status.textContent = text;
  }

  async function post(path, body) {
    const answer = await fetch(path, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'Accept': 'application/json'},
      body: JSON.stringify(body),
      credentials: 'same-origin',
    });
    const result = await answer.json().catch(() => ({ok: false}));
    if (!answer.ok || !result.ok)
      throw new Error(result.error || section.dataset.signatureFailed);
  }

  // The canvas draws at its shown size (capped), so that a stroke lands under the finger. Resizing a canvas wipes
  // it: the strokes drawn so far are drawn again (a phone's address bar that hides fires a resize mid-signature).
  function fitCanvas(canvas, pad) {
    const strokes = pad.toData();
    const width = canvas.offsetWidth;
    const ratio = Math.min(window.devicePixelRatio || 1, MAX_DRAWING_WIDTH / Math.max(width, 1));
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(canvas.offsetHeight * ratio);
    canvas.getContext('2d').scale(ratio, ratio);
    pad.clear();
    pad.fromData(strokes);
  }

  function preparePad(block) {
    const canvas = block.querySelector('[data-signature-pad]');
    if (!canvas)
      return;
    const pad = new window.SignaturePad(canvas, {penColor: '#131922', minWidth: 0.8, maxWidth: 2.4});
    fitCanvas(canvas, pad);
    window.addEventListener('resize', () => fitCanvas(canvas, pad));
    block.querySelector('[data-signature-reset]').addEventListener('click', () => pad.clear());
    block.querySelector('[data-signature-save]').addEventListener('click', async () => {
      if (pad.isEmpty()) {
        say(section.dataset.signatureEmpty);
        return;
      }
      try {
        await post(section.dataset.signatures, {kind: block.dataset.signatureKind, data: pad.toDataURL('image/png')});
        window.location.reload();
      } catch (error) {
        say(error.message);
      }
    });
  }

  function prepareClear(block) {
    const button = block.querySelector('[data-signature-clear]');
    if (!button)
      return;
    button.addEventListener('click', async () => {
      if (!window.confirm(button.dataset.confirmText))
        return;
      try {
        await post(section.dataset.signatures + '/clear', {kind: block.dataset.signatureKind});
        window.location.reload();
      } catch (error) {
        say(error.message);
      }
    });
  }

  section.querySelectorAll('[data-signature-kind]').forEach((block) => {
    preparePad(block);
    prepareClear(block);
  });
})();
