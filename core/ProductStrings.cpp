// The product's string table (ids 300 to 498). Every program that links the
// common library compiles this file, so the library's texts load from each
// program's own module.
#include "ce/resources.h"

namespace {

// The product's web address, which the send-to-a-friend texts carry.
#define MV_WEB_ADDRESS u"http://www.mirevo.example"

const ce::resources::StringEntry kProductStrings[] = {
    {300, u"Mirevo"},
    {301, u"Subscriptions"},
    {303, u"Sync Options"},
    {304, u"Choose account"},
    {306, u"Email via ActiveSync"},
    {307, u"SMS"},
    {308, u"Send an email message from the above email account."},
    {309, u"Send an email message from your MS Outlook / Exchange account."},
    {310, u"Send a text message containing a link to this content."},
    {311, u"Send to a Friend"},
    {312, u"Found with Mirevo"},
    {313,
     u"I found this with Mirevo and thought you would like it:\r\n%s\r\n\r\n"
     u"Get Mirevo for your phone at " MV_WEB_ADDRESS},
    {314, u"Found with Mirevo: %s - get Mirevo at " MV_WEB_ADDRESS},
    {315,
     u"If you sync over the air with an Exchange server, carrier data charges may apply. If "
     u"you sync with Outlook on your desktop, the email will be sent from Outlook."},
    {316, u"Found with Mirevo: %s"},
    {317, u"This could result in charges from your carrier based on your data plan."},
    {318, u"You are currently signed in as: \n%s."},
    {319,
     u"The list of widgets could not be fetched from the Mirevo server, so there is nothing "
     u"to subscribe to yet.\nPlease check your connection. You can subscribe later from "
     u"Menu > Subscriptions after Menu > Sync > All Widgets."},
    {320,
     u"The list of widgets is still being fetched from the Mirevo server. The sync goes on "
     u"while you continue.\nOnce it has arrived you can subscribe to widgets in this wizard, or "
     u"later from Menu > Subscriptions."},
    {323,
     u"Thank you for using Mirevo, the best way to use the Internet on your mobile device!\n"
     u"This wizard will show you how to set up your new account in 4 easy steps: "},
    {324,
     u"Step 2  Organize Your Homepage\nYour Mirevo home page can be easily customized so "
     u"that your frequently used widgets appear where you want them, directly from your "
     u"phone or using our new web-based tool, the Tavrel."},
    {325,
     u"Step 3  Set Sync Schedule\nYou get content onto your phone by syncing it with the "
     u"Mirevo service.  Each widget can have its own sync schedule that you select.\nYou can "
     u"sync your content in 2 ways..."},
    {326, u"Verifying user account"},
    {327, u"Sign in"},
    {328, u"Forgotten Password"},
    {329, u"Looking up user account"},
    {330, u"Would you like to go through the Mirevo wizard?"},
    {331, u"Organize"},
    {332, u"Drag"},
    {333, u"Drop"},
    {334, u"My %s Widgets"},
    {337, u"splash"},
    {338, u"You must specify at least one sync starting time."},
    {340, u"About %s"},
    {341, u"You are about to sign out of your account.  Do you want to proceed?"},
    {342, u"My Account"},
    {343, u"You have entered an invalid email address. Please try again."},
    {344, u"Please enter your password."},
    {345, u"Your password has been sent to:\n%s\n"},
    {346,
     u"We are unable to find your account. Please make sure you have entered your account "
     u"information correctly."},
    {347, u"gender (M or F)"},
    {350, u"An unknown error occured.  Please try again."},
    {351, u"valid email"},
    {352, u"name@example.com"},
    {353, u"password of at least four characters"},
    {354, u"five digit zipcode"},
    {355, u"94710"},
    {356, u"valid date"},
    {357, u"04/03/1972"},
    {358, u"Mirevo requires a data plan.  Please ensure that the data plan field is set to 'Y'"},
    {359, u"Please enter a %s."},
    {360, u"Please enter a %s. \n\nFor example, '%s'."},
    {361,
     u"Welcome to Mirevo.  By clicking Accept you agree that your use of the Mirevo Services "
     u"on this mobile device are governed by the Terms of Service, " MV_WEB_ADDRESS u"/TOS.html"},
    {362,
     u"Would you like to sign in to an existing Mirevo account or create a new one?\n\n"
     u"Please select from Options"},
    {363, u"Automatically sync all subscribed widgets:"},
    {364, u"You must enter at least one item in order to subscribe to this widget."},
    {365, u"Last Updated: "},
    {366, u"User ID: "},
    {370, u"There is a new version of Mirevo available!"},
    {373,
     u"Mirevo was unable to access your memory storage card. To ensure that Mirevo works "
     u"properly, please check that your card is fully inserted in your handheld device."},
    {374,
     u"Your memory storage card does not appear to be writable. To ensure that Mirevo works "
     u"properly, please check that your card is fully inserted in your handheld device and "
     u"is unlocked."},
    {375,
     u"This Widget is unavailable while it is being synchronized.  Please try again in a "
     u"few minutes"},
    {376,
     u"Mirevo was unable to access your memory storage card. To ensure that Mirevo works "
     u"properly, please check that your card is fully inserted in your handheld device.\n\n"
     u"Once your card is ready, please try again."},
    {377, u"There was a problem updating Mirevo. Please try again."},
    {378, u"You already have the most current version."},
    {379, u"Mirevo will now close to allow installation of the new version."},
    {380, u"Reload Data"},
    {382,
     u"Another process is currently syncing. Manual sync cannot be started until current "
     u"sync ends."},
    {383,
     u"Mirevo was unable to access or write to your memory storage card. Please check that "
     u"your card has available space, is fully inserted in your handheld device, and is "
     u"unlocked.\n\nOnce your card is ready, please try again."},
    {384, u"View Sync Progress"},
    {385, u"All Widgets"},
    {386, u"This Category"},
    {387, u"This Widget"},
    {390, u"Preferences"},
    {391, u" This Category"},
    {392,
     u"Your home page settings have changed. Do you want to sync these settings to the "
     u"server now?"},
    {395, u"Your SD card was removed - Mirevo will now close."},
    {396,
     u"You may not change your Subscription settings while syncing.\nEither wait for the "
     u"sync to finish or choose the View Sync menu."},
    {397,
     u"Your widget settings have changed. Would you like to sync your changed widgets right "
     u"now?"},
    {398,
     u"You have not yet signed in. \nYou will be automatically signed in after syncing any "
     u"of your content."},
    {399,
     u"Step 1: Subscribe to widgets.\nStep 2: Organize your homepage.\nStep 3: Set Your "
     u"Sync Schedule.\nStep 4: Sync your content on the go!"},
    {400,
     u"Step 1 - Subscribe to Widgets\nWidgets are programs that bring content from the "
     u"Internet directly to your phone.\nWidgets can contain news, movie listings for your "
     u"local theaters, weather, stock quotes and more."},
    {401,
     u"To manage your widgets, enter a category from the Subscriptions page by clicking on "
     u"it, then navigate to a widget that interests you. \nSubscribe or read about a widget "
     u"by using the Options menu."},
    {402,
     u"Some widgets like weather and movie listings require personalization settings (e.g. "
     u"your ZIP code) to provide you with the best user experience.  If you subscribe to "
     u"one of these widgets, you may be asked to complete an additional settings page, "
     u"which you can modify at a later time."},
    {403,
     u"From the Phone:  On the Organize page;\n1) Select the category you wish to "
     u"reorder.\n2) Click the Drag button.\n3) Move the icon up or down.\n4) Click the Drop "
     u"button."},
    {404,
     u"Manually  by choosing sync now from the menu.\nAutomatically  by setting your Sync "
     u"Schedule.  These can be periodic (e.g. every 3 hours) or at specific times (e.g. "
     u"2am).\nSet your automatic sync time now..."},
    {405,
     u"Step 4  Sync now\nCongratulations!  You have now configured your Mirevo client.  "
     u"Choose sync now to add content to your widgets or cancel to exit this wizard."},
    {406, u"Account Data Only"},
    {407, u"Sync"},
    {408, u"Note that some carriers put limits on the size of text messages."},
    {409, u"Times New Roman"},
    {410, u"Syncing Sponsor Content"},
    {411, u"Never"},
    {412, u"Downloading Update"},
    {413, u"Checking for new versions."},
    {415, u"Sponsor Content"},
    {423, u"Featured"},
    {424, u"Get More "},
    {428, u"Syncing "},
    {432, u"Cancelling Sync. Please wait..."},
    {433, u" : Connecting"},
    {436, u"Failed to delete file:"},
    {437, u"Failed to copy file:"},
    {439, u"Syncing account information"},
    {440, u"Syncing Widget Content"},
    {441, u"Your registration has changed. Do you want to sync these settings to the server now?"},
    {443, u"Sync Schedule"},
    {444, u"Up"},
    {445, u"Back"},
    {446, u"widget"},
    {447, u"Waiting for sync to begin..."},
    {448, u"Mirevo had trouble moving files.  If this error persists try restarting Mirevo."},
    {449, u"Mirevo had trouble deleting files.  If this error persists try restarting Mirevo."},
    {450, u"Mirevo was unable to open the synced content."},
    {451, u"category"},
    {452, u"User Account"},
    {453, u"All"},
    {454, u"Mirevo experienced an error."},
    {456, u"Content synchronization completed with the following exceptions:"},
    {457, u"Content synchronization could not be completed because of the following exception:"},
    {458,
     u"The following exceptions also occurred with the synchronization of specific "
     u"components:"},
    {459, u"Widget currently in use, will sync at next available time"},
    {462, u"Authenticating"},
    {463, u"Master widgets file"},
    {464, u"Syncing changed subscriptions"},
    {465, u"Error sending a synchronization command to the Synchronization Service"},
    {466, u"[name unknown]"},
    {467, u"Checking for new widgets"},
    {468, u"Refreshing Ads"},
    {471, u"Logging in"},
    {472,
     u"Mirevo experienced a problem connecting to the service. Please check your phone's "
     u"connection or try again later."},
    {473, u"Syncing Logs"},
    {474, u"Logs"},
    {475, u"Sorry login failed. Please try again."},
    {476, u"Login Canceled"},
    {477,
     u"Mirevo had trouble storing widget data. Please try syncing the affected content "
     u"again."},
    {479, u"Content is currently unavailable.  Please try to sync again later."},
    {480, u"Mirevo is unable to find the web content specified."},
    {481,
     u"Your subscriptions have gotten out of sync.  Please log out and log back in to "
     u"correct the problem."},
    {482, u"Sorry login timed out. Please try again."},
    {483, u"An error occurred while accessing the file system."},
    {484,
     u"Mirevo was unable to access your memory storage card. To ensure that Mirevo works "
     u"properly, please check that your card is fully inserted in your hand held device."},
    {485,
     u"Mirevo was unable to access or write to your memory storage card. Please check that "
     u"your card has available space, is fully inserted in your hand held device, and is "
     u"unlocked."},
    {486, u"Mirevo was unable to read from your storage card. "},
    {487, u"An error occurred while processing your request."},
    {488,
     u"Another process is currently syncing. Manual sync cannot be started until the "
     u"current sync ends."},
    {489, u"Field %s is not valid. Please enter correct data."},
    {490, u"An error occurred during server sync."},
    {491, u"The network is unavailable at this time."},
    {492,
     u"Can't connect to the server.  Please ensure that you have data connectivity and try "
     u"again."},
    {493, u"An error occurred while receiving data from the server."},
    {494, u"An error occurred during the last update. The following widget(s) were not updated:"},
    {495, u"widget content"},
    {496, u"Downloading updates"},
    {497, u"Checking for updates"},
    {498, u"Mirevo will now close."},
    {499, u"The Synchronization Service stopped before the sync was finished. Please sync again."},
};

}  // namespace

// The array is local to this source file, so this line is what makes the table available outside
// it. A new text needs just a new entry above.
CE_STRING_TABLE(kProductStrings);
