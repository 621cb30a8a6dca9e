#pragma once
#define kPictureId 101
#define kStringId 201
