# The pictures of the account, sync and settings screens, added to the
# program's resources by id (see ScreensResourceIds.h). The live badge (130),
# the logo (134) and the bar tile (165) are the browser's and the toolkit's.
set(MIREVO_SCREENS_IMAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/screens_images)
list(APPEND MIREVO_IMAGES
  113 ${MIREVO_SCREENS_IMAGE_DIR}/splash.gif
  118 ${MIREVO_SCREENS_IMAGE_DIR}/dialog_header.gif
  167 ${MIREVO_SCREENS_IMAGE_DIR}/not_subscribed.gif
  168 ${MIREVO_SCREENS_IMAGE_DIR}/spare.gif
  169 ${MIREVO_SCREENS_IMAGE_DIR}/organize_row.gif
  170 ${MIREVO_SCREENS_IMAGE_DIR}/move_selection.gif
  183 ${MIREVO_SCREENS_IMAGE_DIR}/row_selection.gif
  195 ${MIREVO_SCREENS_IMAGE_DIR}/subscribed.gif
  196 ${MIREVO_SCREENS_IMAGE_DIR}/subscribed_settings.gif
  317 ${MIREVO_SCREENS_IMAGE_DIR}/item_marker.gif)
