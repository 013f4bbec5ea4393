// The repair page's photo form. A photo taken with the camera input (the back camera on a phone or tablet) or
// chosen as a file is scaled down in the browser before it is sent — longest side 2048 px, JPEG — whenever it is
// larger than that or than the server's size limit, so that a 12-megapixel picture is never refused for its size.
// Without this script the form still sends the chosen file as it is.
(function () {
  'use strict';

  const LONGEST_SIDE = 2048;
  const MAX_BYTES = 5 * 1024 * 1024;
  const JPEG_QUALITY = 0.85;

  function chosenFile(form) {
    const camera = form.querySelector('[data-photo-camera]');
    const file = form.querySelector('[data-photo-file]');
    if (camera && camera.files.length > 0)
      return camera.files[0];
    return file.files.length > 0 ? file.files[0] : null;
  }

  function canvasBlob(canvas) {
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (blob) { blob ? resolve(blob) : reject(new Error('encoding failed')); },
        'image/jpeg', JPEG_QUALITY);
    });
  }

  // The picture as it should travel: itself when it is small enough, else a JPEG whose longest side is 2048 px.
  async function prepared(file) {
    const bitmap = await createImageBitmap(file, {imageOrientation: 'from-image'});
    const scale = Math.min(1, LONGEST_SIDE / Math.max(bitmap.width, bitmap.height));
    if (scale === 1 && file.size <= MAX_BYTES && /^image\/(jpeg|png|webp)$/.test(file.type)) {
      bitmap.close();
      return file;
    }
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(bitmap.width * scale);
    canvas.height = Math.round(bitmap.height * scale);
    canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    bitmap.close();
    const blob = await canvasBlob(canvas);
    const name = (file.name || 'photo').replace(/\.[^.]*$/, '') + '.jpg';
    return new File([blob], name, {type: 'image/jpeg'});
  }

  function setUp(form) {
    const fileInput = form.querySelector('[data-photo-file]');
    const camera = form.querySelector('[data-photo-camera]');
    const status = form.querySelector('[data-photo-status]');
    let sending = false;

    // A picture taken replaces a file chosen before, and the reverse, so that the form never holds two.
    if (camera) {
      camera.addEventListener('change', function () { if (camera.files.length > 0) fileInput.value = ''; });
      fileInput.addEventListener('change', function () { if (fileInput.files.length > 0) camera.value = ''; });
    }

    form.addEventListener('submit', async function (event) {
      const file = chosenFile(form);
      if (sending || !file)
        return;
      event.preventDefault();
      sending = true;
      status.textContent = status.dataset.preparing || '…';
      try {
        const transfer = new DataTransfer();
        transfer.items.add(await prepared(file));
        fileInput.files = transfer.files;
      } catch (error) {
        // A picture the browser cannot decode goes as it is: the server says what is wrong with it.
        if (camera && camera.files.length > 0) {
          const transfer = new DataTransfer();
          transfer.items.add(camera.files[0]);
          fileInput.files = transfer.files;
        }
      }
      if (camera)
        camera.value = '';
      form.submit();
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('[data-photo-form]').forEach(setUp);
  });
})();
