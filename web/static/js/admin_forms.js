// ORVA: administration and setup forms. Choosing a country fills in its phone prefix and its currency, which the
// user may still change; the forms work the same without this script.
(function () {
  'use strict';

  function selectValue(select, value) {
    for (const option of select.options) {
      if (option.value === value) {
        select.value = value;
        return;
      }
    }
  }

  function fillFromCountry(form, option) {
    const phone = form.querySelector('[data-phone-target]');
    const currency = form.querySelector('[data-currency-target]');
    if (phone && option.dataset.phone) phone.value = option.dataset.phone;
    if (currency && option.dataset.currency) {
      if (currency.tagName === 'SELECT') selectValue(currency, option.dataset.currency);
      else currency.value = option.dataset.currency;
    }
  }

  document.addEventListener('change', function (event) {
    const select = event.target.closest('[data-country-select]');
    if (!select) return;
    const form = select.closest('[data-country-form]');
    const option = select.options[select.selectedIndex];
    if (form && option) fillFromCountry(form, option);
  });
})();
