// The component list's label sheet: the ticked rows become the "ids" of /components/labels.pdf, in the order of
// the list.
(function () {
  'use strict';

  const form = document.querySelector('form[data-label-picks]');
  if (!form)
    return;
  form.addEventListener('submit', () => {
    const ids = Array.from(document.querySelectorAll('input.label-pick:checked')).map((box) => box.value);
    form.elements.ids.value = ids.join(',');
  });
})();
