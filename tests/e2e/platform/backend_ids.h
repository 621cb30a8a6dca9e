#pragma once
#define kPictureId 101
#define kPicture24Id 102
#define kStringId 201
