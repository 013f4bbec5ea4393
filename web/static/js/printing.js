// Direct printing through the shop's local print agent ("ORVA Print Bridge"). A print button carries the address
// of its ticket's bytes in data-print-bin. When the shop prints through the agent, the page fetches those bytes and
// hands them to the agent on this computer instead of posting the form: the server cannot reach a printer that only
// the shop's computer sees. In every other mode the form is posted and the server prints (or offers the download).
//
// The agent's protocol: POST {agent}/print with the ticket bytes as application/octet-stream, the token in the
// "X-Bridge-Token" header and the printer in "X-Printer-Target"; any 2xx answer means printed.
(function () {
  'use strict';

  let modePromise = null;

  function printerMode() {
    if (!modePromise)
      modePromise = fetch('/api/printer-mode', {credentials: 'same-origin'})
        .then((answer) => (answer.ok ? answer.json() : {kind: 'file'}))
        .catch(() => ({kind: 'file'}));
    return modePromise;
  }

  function agentAddress(mode) {
    return (mode.bridge_url || ('http://127.0.0.1:' + mode.bridge_port)).replace(/\/+$/, '');
  }

  function notice(button, message, failed) {
    let region = document.getElementById('print-notice');
    if (!region) {
      region = document.createElement('div');
      region.id = 'print-notice';
      const main = document.querySelector('main') || document.body;
      main.insertBefore(region, main.firstChild);
    }
    region.className = 'alert ' + (failed ? 'alert-error' : 'alert-success');
    region.setAttribute('role', failed ? 'alert' : 'status');
    region.textContent = message;
    button.disabled = false;
  }

  async function printThroughAgent(button, mode) {
    button.disabled = true;
    try {
      // A sticker's model is chosen in a list beside its button.
      const model = button.dataset.printModel && document.getElementById(button.dataset.printModel);
      const address = button.dataset.printBin + (model ? '?modele=' + encodeURIComponent(model.value) : '');
      const ticket = await fetch(address, {credentials: 'same-origin'});
      if (!ticket.ok)
        throw new Error('ticket ' + ticket.status);
      const answer = await fetch(agentAddress(mode) + '/print', {
        method: 'POST',
        headers: {'Content-Type': 'application/octet-stream', 'X-Bridge-Token': mode.bridge_token || '',
          'X-Printer-Target': mode.target || ''},
        body: await ticket.arrayBuffer(),
      });
      if (!answer.ok)
        throw new Error('agent ' + answer.status);
      notice(button, button.dataset.printDone || 'Ticket envoyé à l\'imprimante', false);
    } catch (error) {
      notice(button, (button.dataset.printFailed || 'Agent d\'impression injoignable') + ' (' + error.message + ')', true);
    }
  }

  // A sale rung up with "print at once" in a shop printing through its agent comes here with ?autoprint=1.
  if (new URLSearchParams(window.location.search).get('autoprint') === '1') {
    const button = document.querySelector('[data-print-bin][data-autoprint]');
    if (button)
      printerMode().then((mode) => { if (mode.kind === 'bridge') printThroughAgent(button, mode); });
  }

  document.addEventListener('click', function (event) {
    const button = event.target.closest('[data-print-bin]');
    if (!button || button.dataset.printing === 'form')
      return;
    event.preventDefault();
    printerMode().then(function (mode) {
      if (mode.kind === 'bridge')
        return printThroughAgent(button, mode);
      // Every other mode: the form is posted as if the script were not there.
      button.dataset.printing = 'form';
      button.click();
      delete button.dataset.printing;
    });
  });
})();
