// A place the user chooses goes to the program as a setPref action; the
// program stores it and offers to sync the changed widget.
function addPlace(zip) {
  var request = new Image();
  request.src = 'mirevo:<actions><action name="setPref"><pref>' +
      '<field name="zip" value="' + zip + '"/><field name="units" value="C"/>' +
      '</pref></action></actions>';
  return false;
}
