// The scan page: a code typed by a USB or Bluetooth scanner (its characters, then Enter) or read by the tablet's
// camera is looked up at /api/components/barcode/{code}; the component found, or the server's refusal, is shown
// without leaving the page. The code field keeps the focus, so that the next scan lands in it.
(function () {
  'use strict';

  const form = document.getElementById('scan-form');
  const input = document.getElementById('scan-code');
  const status = document.getElementById('scan-status');
  const result = document.getElementById('scan-result');
  const cameraButton = document.getElementById('camera-toggle');
  const cameraArea = document.getElementById('camera');
  // The camera sees the same code many times a second: one lookup per code until another one shows up.
  const CAMERA_REPEAT_MS = 2500;
  let camera = null;
  let lastCameraCode = '';
  let lastCameraTime = 0;

  function say(text, isError) {
    status.textContent = text;
    status.classList.toggle('is-error', Boolean(isError));
  }

  // "12 500": the amount rounded to a whole number, a blank between groups of three digits, as the pages write it.
  function amount(value) {
    const rounded = Math.round(Number(value) || 0);
    return String(rounded).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  }

  function field(name) {
    return result.querySelector('[data-field="' + name + '"]');
  }

  function show(component) {
    field('name').textContent = component.name;
    field('reference').textContent = component.reference;
    field('barcode').textContent = component.barcode;
    field('unit_price').textContent = amount(component.unit_price);
    field('quantity').textContent = String(component.quantity);
    field('link').href = '/components/' + encodeURIComponent(component.id);
    result.hidden = false;
    say('');
  }

  async function lookUp(code) {
    say(status.dataset.searching);
    let answer;
    try {
      answer = await fetch(form.dataset.lookup + encodeURIComponent(code), {headers: {Accept: 'application/json'}});
    } catch {
      say(status.dataset.offline, true);
      return;
    }
    if (answer.status === 401) {
      window.location.href = '/login?next=' + encodeURIComponent('/components/scan');
      return;
    }
    const body = await answer.json().catch(() => ({}));
    if (answer.ok) {
      show(body);
      return;
    }
    result.hidden = true;
    say(typeof body.detail === 'string' ? body.detail : status.dataset.offline, true);
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const code = input.value.trim();
    input.value = '';
    input.focus();
    if (code)
      lookUp(code);
  });

  // A tap on the page outside the controls keeps the focus where it is, on the field.
  document.addEventListener('mousedown', (event) => {
    if (!event.target.closest('a, button, input, select, textarea, label'))
      event.preventDefault();
  });

  // Back to the field whenever the focus would otherwise be lost; a control the user chose (a link, a button)
  // keeps it.
  input.addEventListener('blur', (event) => {
    if (event.relatedTarget)
      return;
    window.setTimeout(() => {
      if (!document.activeElement || document.activeElement === document.body)
        input.focus();
    }, 0);
  });

  // ---- Camera: html5-qrcode, loaded from the program's own static files on first use.
  function loadLibrary() {
    if (window.Html5Qrcode)
      return Promise.resolve();
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = cameraButton.dataset.script;
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
  }

  function onCameraCode(text) {
    const now = Date.now();
    if (text === lastCameraCode && now - lastCameraTime < CAMERA_REPEAT_MS)
      return;
    lastCameraCode = text;
    lastCameraTime = now;
    lookUp(text);
  }

  function setCameraState(running) {
    cameraButton.textContent = running ? cameraButton.dataset.stop : cameraButton.dataset.start;
    cameraButton.setAttribute('aria-pressed', running ? 'true' : 'false');
    cameraArea.hidden = !running;
  }

  async function startCamera() {
    try {
      await loadLibrary();
      cameraArea.hidden = false;
      camera = new window.Html5Qrcode('camera', {verbose: false});
      await camera.start({facingMode: 'environment'}, {fps: 10, qrbox: {width: 260, height: 160}}, onCameraCode,
        () => {});
      setCameraState(true);
    } catch {
      camera = null;
      setCameraState(false);
      say(status.dataset.noCamera, true);
    }
  }

  async function stopCamera() {
    const running = camera;
    camera = null;
    setCameraState(false);
    if (running)
      await running.stop().catch(() => {});
  }

  cameraButton.addEventListener('click', () => {
    (camera ? stopCamera() : startCamera()).finally(() => input.focus());
  });
})();
